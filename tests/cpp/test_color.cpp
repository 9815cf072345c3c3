/*
 * Pins down how a colour text is read and what is drawn for it, through tables whose rows pair an
 * input with the exact result. The first two tests turn text into RGB; the other two pass the text
 * itself to the functions that pick a terminal escape pair and a set of border glyphs. Those two
 * sort by hue, saturation and value but with different limits, so the same colour can fall in
 * different classes. Rows on either side of a limit hold it in place, so moving one in the code
 * means changing rows here.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "color.h"

namespace kresto {
namespace {

// The result for text that is neither a hex colour nor a known name. No name in the tables below
// maps to it (gray is 128, lightgray 211), so falling back can't be mistaken for a match.
constexpr RGB kGrey{200, 200, 200};

// A hex colour is "#" and exactly six more bytes, read as three pairs in either case: "#0a1B2c"
// gives 0a = 10, 1B = 27, 2c = 44. A plus sign may stand in for the first digit of a pair, but
// "++" and a minus sign fail. Names ignore case but not blanks around them.
TEST(ColorToRgb, HexAndNames) {
    struct Case {
        std::string text;
        RGB want;
    };
    // The split literals are needed where a hex digit follows an escape: "\xA9" written together
    // with "0000" or "d" would take those characters into the escape.
    const std::vector<Case> cases = {
        {"#ff0000", {255, 0, 0}},
        {"#FF0000", {255, 0, 0}},
        {"#0a1B2c", {10, 27, 44}},
        {"#+1+a+F", {1, 10, 15}},   // a pair may be a plus sign and one digit
        {"#ff+300", {255, 3, 0}},
        {"red", {255, 0, 0}},
        {"RED", {255, 0, 0}},
        {"Gray", {128, 128, 128}},
        {"green", {0, 128, 0}},
        {"darkgreen", {0, 100, 0}},
        {"PaleTurquoise", {175, 238, 238}},
        {"\xE2\x84\xAA" "haki", {240, 230, 140}},  // Kelvin sign lower-cases to k
        {"ff0000", kGrey},
        {"#ff000", kGrey},
        {"#ff00000", kGrey},
        {"#ff00zz", kGrey},
        {"#f00", kGrey},
        {"#ff0000ff", kGrey},
        {"#+f+f++", kGrey},
        {"#-1ff00", kGrey},
        {"#\xC3\xA9" "0000", kGrey},  // 7 bytes, one of them a two-byte character
        {"#ff00\xC3\xA9", kGrey},
        {" red", kGrey},
        {"red ", kGrey},
        {"", kGrey},
        {"none", kGrey},
        {"transparent", kGrey},
        {"lightgoldenrodyellow", kGrey},
        {"/blues9/1", kGrey},
        {"0.5 0.5 0.5", kGrey},
        {"r\xC3\xA9" "d", kGrey},
        {"\xFF", kGrey},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const RGB got = color_to_rgb(c.text);
        // Channels are compared one by one so that a failure tells which of them is wrong.
        EXPECT_EQ(got.r, c.want.r);
        EXPECT_EQ(got.g, c.want.g);
        EXPECT_EQ(got.b, c.want.b);
    }
}

TEST(ColorToRgb, EveryKnownName) {
    struct Case {
        std::string name;
        RGB want;
    };
    const std::vector<Case> cases = {
        {"red", {255, 0, 0}},         {"tan", {210, 180, 140}},
        {"blue", {0, 0, 255}},        {"cyan", {0, 255, 255}},
        {"pink", {255, 192, 203}},    {"gray", {128, 128, 128}},
        {"grey", {128, 128, 128}},    {"gold", {255, 215, 0}},
        {"plum", {221, 160, 221}},    {"teal", {0, 128, 128}},
        {"navy", {0, 0, 128}},        {"snow", {255, 250, 250}},
        {"black", {0, 0, 0}},         {"white", {255, 255, 255}},
        {"green", {0, 128, 0}},       {"brown", {165, 42, 42}},
        {"wheat", {245, 222, 179}},   {"coral", {255, 127, 80}},
        {"khaki", {240, 230, 140}},   {"olive", {128, 128, 0}},
        {"beige", {245, 245, 220}},   {"ivory", {255, 255, 240}},
        {"linen", {250, 240, 230}},   {"azure", {240, 255, 255}},
        {"yellow", {255, 255, 0}},    {"orange", {255, 165, 0}},
        {"purple", {128, 0, 128}},    {"salmon", {250, 128, 114}},
        {"tomato", {255, 99, 71}},    {"orchid", {218, 112, 214}},
        {"violet", {238, 130, 238}},  {"maroon", {128, 0, 0}},
        {"sienna", {160, 82, 45}},    {"magenta", {255, 0, 255}},
        {"darkred", {139, 0, 0}},     {"darkgray", {169, 169, 169}},
        {"darkgrey", {169, 169, 169}}, {"darkblue", {0, 0, 139}},
        {"lavender", {230, 230, 250}}, {"honeydew", {240, 255, 240}},
        {"seashell", {255, 245, 238}}, {"lightgray", {211, 211, 211}},
        {"lightgrey", {211, 211, 211}}, {"darkgreen", {0, 100, 0}},
        {"lightblue", {173, 216, 230}}, {"lightpink", {255, 182, 193}},
        {"lightcyan", {224, 255, 255}}, {"palegreen", {152, 251, 152}},
        {"turquoise", {64, 224, 208}}, {"aliceblue", {240, 248, 255}},
        {"mintcream", {245, 255, 250}}, {"mistyrose", {255, 228, 225}},
        {"lightgreen", {144, 238, 144}}, {"lightyellow", {255, 255, 224}},
        {"lightsalmon", {255, 160, 122}}, {"paleturquoise", {175, 238, 238}},
    };
    // Guards the table against a lost or doubled row. A name added to the table must raise this
    // count too.
    ASSERT_EQ(cases.size(), 56u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(color_to_rgb(c.name), c.want);
        std::string upper = c.name;
        // Shifts each letter by the distance between the cases, 'r' (114) to 'R' (82). This holds
        // only for a to z, so a name with a digit or blank would be garbled.
        for (auto& ch : upper) ch = static_cast<char>(ch - 'a' + 'A');
        EXPECT_EQ(color_to_rgb(upper), c.want);
    }
}

constexpr std::string_view kRed = "\x1b[31m";
constexpr std::string_view kYellow = "\x1b[33m";
constexpr std::string_view kBrightYellow = "\x1b[93m";
constexpr std::string_view kGreen = "\x1b[32m";
constexpr std::string_view kCyan = "\x1b[36m";
constexpr std::string_view kBlue = "\x1b[34m";
constexpr std::string_view kMagenta = "\x1b[35m";
constexpr std::string_view kWhite = "\x1b[37m";
constexpr std::string_view kDarkGrey = "\x1b[90m";

// The view points into the caller's string, hence the reference parameter: a copy would be gone on
// return. Absent stays absent and does not become empty text, which the tests below expect to be
// treated differently.
std::optional<std::string_view> opt(const std::optional<std::string>& s) {
    return s ? std::optional<std::string_view>(*s) : std::nullopt;
}

// Near-white gets no escape, then dark and grey colours are split off, and the rest go by hue with
// its fraction dropped. "#ff4500" has hue 60 * 69 / 255 = 16.24 and is yellow, while "#ff4300" at
// 15.76 is still red. Red resumes at 346, past magenta.
TEST(ColorToAnsi, Classes) {
    struct Case {
        std::optional<std::string> color;
        std::string_view start;  // empty: no colour at all
    };
    const std::vector<Case> cases = {
        {std::nullopt, ""},
        {"white", ""},
        {"snow", ""},             // near-white
        {"#fff5f5", ""},          // V 1, S 0.039
        {"#ffe6e6", kWhite},      // S 0.098: still grey for escapes
        {"black", kDarkGrey},
        {"#606060", kDarkGrey},   // V 0.376
        {"#666666", kWhite},      // V 0.4 exactly is not below 0.4
        {"gray", kWhite},
        {"nosuchcolour", kWhite},  // default grey 200, 200, 200
        {"", kWhite},
        {"red", kRed},
        {"orange", kYellow},      // hue about 38.8
        {"yellow", kBrightYellow},  // hue 60
        {"green", kGreen},
        {"cyan", kCyan},          // hue 180
        {"blue", kBlue},          // hue 240
        {"purple", kMagenta},     // hue 300
        {"#ff87a4", kMagenta},    // hue 345.5 counts as 345
        // Hue boundaries, each pair on either side of one.
        {"#ff4300", kRed},        // 15.76
        {"#ff4500", kYellow},     // 16.24
        {"#ffc300", kYellow},     // 45.88
        {"#ffc400", kBrightYellow},  // 46.12
        {"#bfff00", kBrightYellow},  // 75.06
        {"#baff00", kGreen},      // 76.24
        {"#00ffd8", kGreen},      // 170.82
        {"#00ffd9", kCyan},       // 171.06
        {"#00a8ff", kCyan},       // 200.47
        {"#00a5ff", kBlue},       // 201.18
        {"#5900ff", kBlue},       // 260.94
        {"#5a00ff", kMagenta},    // 261.18
        {"#ff003f", kMagenta},    // 345.18
        {"#ff003b", kRed},        // 346.12
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.color.value_or("<absent>"));
        const auto [start, reset] = color_to_ansi(opt(c.color));
        EXPECT_EQ(start, c.start);
        // Start and reset come together or not at all, so uncoloured text carries no stray reset.
        EXPECT_EQ(reset, c.start.empty() ? std::string_view() : std::string_view("\x1b[0m"));
    }
}

// The glyphs run top left, horizontal, top right, vertical, bottom left, bottom right. Dashed
// styles keep solid corners, as only the strokes have dashed forms.
constexpr BorderStyle kLightDoubleDash{U'┌', U'╌', U'┐', U'╎', U'└', U'┘'};
constexpr BorderStyle kLightTripleDash{U'┌', U'┄', U'┐', U'┆', U'└', U'┘'};
constexpr BorderStyle kHeavySolid{U'┏', U'━', U'┓', U'┃', U'┗', U'┛'};
constexpr BorderStyle kHeavyDoubleDash{U'┏', U'╍', U'┓', U'╏', U'┗', U'┛'};
constexpr BorderStyle kHeavyTripleDash{U'┏', U'┅', U'┓', U'┇', U'┗', U'┛'};
constexpr BorderStyle kDotted{U'‥', U'‥', U'‥', U'‥', U'‥', U'‥'};

// Limits differ from those for escapes: white is dotted instead of plain, S 0.098 already counts
// as a colour, and red resumes at hue 340, so "#ff87a4" is magenta there but has the red border
// here. A grey turns heavy below half value, a saturated colour only when much darker: "#400000"
// (64 / 255 = 0.251) still goes by hue.
TEST(ColorToBorder, Classes) {
    struct Case {
        std::optional<std::string> color;
        BorderStyle want;
    };
    // An absent colour and green share the light solid border, so that style alone does not show
    // that a colour was given.
    const std::vector<Case> cases = {
        {std::nullopt, kLightSolid},
        {"black", kHeavySolid},
        {"#606060", kHeavySolid},   // grey below half value
        {"white", kDotted},
        {"gray", kDotted},
        {"darkgray", kDotted},
        {"nosuchcolour", kDotted},  // default grey
        {"#ffeeee", kDotted},       // S 0.067: grey for borders
        {"#ffe6e6", kLightDoubleDash},  // S 0.098: a colour for borders
        {"#300000", kHeavySolid},   // V 0.188, fully saturated
        {"#400000", kLightDoubleDash},  // V 0.251
        {"red", kLightDoubleDash},
        {"orange", kLightTripleDash},
        {"yellow", kLightTripleDash},
        {"green", kLightSolid},
        {"blue", kHeavyTripleDash},
        {"purple", kHeavyDoubleDash},
        {"navy", kHeavyTripleDash},   // V 0.502, hue 240
        {"maroon", kLightDoubleDash},  // V 0.502, hue 0
        {"#ff87a4", kLightDoubleDash},  // hue 345.5
        // Hue boundaries, each pair on either side of one.
        {"#ff8300", kLightDoubleDash},  // 30.82
        {"#ff8400", kLightTripleDash},  // 31.06
        {"#fbff00", kLightTripleDash},  // 60.94
        {"#faff00", kLightSolid},       // 61.18
        {"#00ffd8", kLightSolid},       // 170.82
        {"#00ffd9", kHeavyTripleDash},  // 171.06
        {"#5900ff", kHeavyTripleDash},  // 260.94
        {"#5a00ff", kHeavyDoubleDash},  // 261.18
        {"#ff0059", kHeavyDoubleDash},  // 339.06
        {"#ff0054", kLightDoubleDash},  // 340.24
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.color.value_or("<absent>"));
        EXPECT_EQ(color_to_border(opt(c.color)), c.want);
    }
}

}  // namespace
}  // namespace kresto
