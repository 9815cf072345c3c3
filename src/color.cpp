/*
 * Turns a colour string into RGB and sorts that RGB into a terminal escape sequence or a set of
 * box-drawing characters. Text is tried as hex, then as a known name, and falls back to grey, so
 * parsing never reports an error. Both classifications go through classify, which gives hue,
 * saturation and value, but each has its own thresholds, so a change to one does not move the
 * other. Nothing here keeps mutable state.
 */
#include "color.h"

#include <array>
#include <cmath>
#include <string>

#include "ascii_case.h"

namespace kresto {
namespace {

// As a grey of value 0.78 it lies just under the near-white cut-off of ansi16, so unknown colours
// still get a sequence (37) and a dotted border.
constexpr RGB kDefaultGrey{200, 200, 200};

// Names must be stored in lower case, because the lookup compares them with lower-cased input.
struct NamedColor {
    std::string_view name;
    RGB rgb;
};

// The known colour names with their CSS values.
constexpr std::array<NamedColor, 56> kNames{{
    {"red", {255, 0, 0}},
    {"tan", {210, 180, 140}},
    {"blue", {0, 0, 255}},
    {"cyan", {0, 255, 255}},
    {"pink", {255, 192, 203}},
    {"gray", {128, 128, 128}},
    {"grey", {128, 128, 128}},
    {"gold", {255, 215, 0}},
    {"plum", {221, 160, 221}},
    {"teal", {0, 128, 128}},
    {"navy", {0, 0, 128}},
    {"snow", {255, 250, 250}},
    {"black", {0, 0, 0}},
    {"white", {255, 255, 255}},
    {"green", {0, 128, 0}},
    {"brown", {165, 42, 42}},
    {"wheat", {245, 222, 179}},
    {"coral", {255, 127, 80}},
    {"khaki", {240, 230, 140}},
    {"olive", {128, 128, 0}},
    {"beige", {245, 245, 220}},
    {"ivory", {255, 255, 240}},
    {"linen", {250, 240, 230}},
    {"azure", {240, 255, 255}},
    {"yellow", {255, 255, 0}},
    {"orange", {255, 165, 0}},
    {"purple", {128, 0, 128}},
    {"salmon", {250, 128, 114}},
    {"tomato", {255, 99, 71}},
    {"orchid", {218, 112, 214}},
    {"violet", {238, 130, 238}},
    {"maroon", {128, 0, 0}},
    {"sienna", {160, 82, 45}},
    {"magenta", {255, 0, 255}},
    {"darkred", {139, 0, 0}},
    {"darkgray", {169, 169, 169}},
    {"darkgrey", {169, 169, 169}},
    {"darkblue", {0, 0, 139}},
    {"lavender", {230, 230, 250}},
    {"honeydew", {240, 255, 240}},
    {"seashell", {255, 245, 238}},
    {"lightgray", {211, 211, 211}},
    {"lightgrey", {211, 211, 211}},
    {"darkgreen", {0, 100, 0}},
    {"lightblue", {173, 216, 230}},
    {"lightpink", {255, 182, 193}},
    {"lightcyan", {224, 255, 255}},
    {"palegreen", {152, 251, 152}},
    {"turquoise", {64, 224, 208}},
    {"aliceblue", {240, 248, 255}},
    {"mintcream", {245, 255, 250}},
    {"mistyrose", {255, 228, 225}},
    {"lightgreen", {144, 238, 144}},
    {"lightyellow", {255, 255, 224}},
    {"lightsalmon", {255, 160, 122}},
    {"paleturquoise", {175, 238, 238}},
}};

// The length of "paleturquoise"; a longer name added to kNames needs this raised, or lower_name
// rejects it before the lookup.
constexpr std::size_t kLongestName = 13;

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One component of "#rrggbb": two hex digits, or "+" and one digit.
int hex_pair(char a, char b) {
    // The second character must be a digit in both forms: "+f" gives 15, while "f+" fails.
    const int lo = hex_digit(b);
    if (lo < 0) return -1;
    if (a == '+') return lo;
    const int hi = hex_digit(a);
    return hi < 0 ? -1 : hi * 16 + lo;
}

std::optional<RGB> parse_hex(std::string_view text) {
    if (text.size() != 7 || text[0] != '#') return std::nullopt;
    std::array<int, 3> v{};
    for (std::size_t i = 0; i < 3; ++i) {
        // Component i takes characters 1 + 2i and 2 + 2i, so green (i = 1) reads positions 3 and
        // 4.
        v[i] = hex_pair(text[1 + 2 * i], text[2 + 2 * i]);
        if (v[i] < 0) return std::nullopt;
    }
    return RGB{static_cast<std::uint8_t>(v[0]), static_cast<std::uint8_t>(v[1]),
               static_cast<std::uint8_t>(v[2])};
}

// Lower-cases a candidate name. The names are plain ASCII letters, and the
// only non-ASCII character whose lower case is one of them is the Kelvin
// sign (U+212A, lower case "k"); any other non-ASCII byte rules out a match.
std::optional<std::string> lower_name(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Counts characters produced, not bytes read, since a Kelvin sign takes three bytes but
        // yields one letter.
        if (out.size() >= kLongestName) return std::nullopt;
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out.push_back(ascii_lower(static_cast<char>(c)));
        } else if (text.substr(i, 3) == "\xE2\x84\xAA") {
            out.push_back('k');
            // With the loop's own increment this passes all three bytes of the sign.
            i += 2;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

// Saturation and value run from 0 to 1.
struct Hsv {
    double s;
    double v;
    int h;  // hue in whole degrees, 0 to 359
};

Hsv classify(RGB rgb) {
    const double r = rgb.r / 255.0;
    const double g = rgb.g / 255.0;
    const double b = rgb.b / 255.0;
    const double v = std::fmax(r, std::fmax(g, b));
    const double c = v - std::fmin(r, std::fmin(g, b));
    double hue = 0.0;
    // Greys have no spread between components, so they keep hue 0 and the division by c is
    // avoided.
    if (c >= 1e-9) {
        if (std::fabs(v - r) < 1e-9) {
            hue = 60.0 * std::fmod((g - b) / c, 6.0);
        } else if (std::fabs(v - g) < 1e-9) {
            hue = 60.0 * ((b - r) / c + 2.0);
        } else {
            hue = 60.0 * ((r - g) / c + 4.0);
        }
        // Reds with more blue than green come out negative: pink (255, 192, 203) gives about
        // -10.5, which becomes 349.5.
        if (hue < 0.0) hue += 360.0;
    }
    const double s = v < 1e-9 ? 0.0 : c / v;
    const double limited = std::fmin(std::fmax(hue, 0.0), 65535.0);
    // The hue is truncated, not rounded, so 15.9 counts as 15 in the range tests.
    return Hsv{s, v, static_cast<int>(limited)};
}

constexpr std::string_view kReset = "\x1b[0m";

constexpr BorderStyle kLightDoubleDash{U'┌', U'╌', U'┐', U'╎', U'└', U'┘'};
constexpr BorderStyle kLightTripleDash{U'┌', U'┄', U'┐', U'┆', U'└', U'┘'};
constexpr BorderStyle kHeavySolid{U'┏', U'━', U'┓', U'┃', U'┗', U'┛'};
constexpr BorderStyle kHeavyDoubleDash{U'┏', U'╍', U'┓', U'╏', U'┗', U'┛'};
constexpr BorderStyle kHeavyTripleDash{U'┏', U'┅', U'┓', U'┇', U'┗', U'┛'};
// Corners and sides share one character here, unlike the dashed styles, which keep solid corners.
constexpr BorderStyle kDotted{U'‥', U'‥', U'‥', U'‥', U'‥', U'‥'};

}  // namespace

// Short hex such as "#fff" fails parse_hex, matches no name and ends as the default grey.
RGB color_to_rgb(std::string_view text) {
    if (auto hex = parse_hex(text)) return *hex;
    if (auto lower = lower_name(text)) {
        for (const auto& named : kNames) {
            if (named.name == *lower) return named.rgb;
        }
    }
    return kDefaultGrey;
}

// The views refer to string literals, so they stay valid after the call.
std::pair<std::string_view, std::string_view> color_to_ansi(
    std::optional<std::string_view> color) {
    if (!color) return {};
    const std::string_view start = ansi16(color_to_rgb(*color));
    if (start.empty()) return {};
    return {start, kReset};
}

std::string_view ansi16(RGB rgb) {
    const Hsv c = classify(rgb);
    std::string_view start;
    // Must come before the tests for s < 0.1, which would otherwise take near white as well.
    if (c.v > 0.8 && c.s < 0.05) {
        return {};
    } else if (c.s < 0.1 && c.v < 0.4) {
        start = "\x1b[90m";
    } else if (c.s < 0.1) {
        start = "\x1b[37m";
    } else if (c.h <= 15 || c.h >= 346) {
        // Red lies across the wrap of the hue circle, hence the two ends. The later tests rely on
        // the earlier ones having returned smaller hues: orange (255, 165, 0) has hue 38 and gets
        // 33.
        start = "\x1b[31m";
    } else if (c.h <= 45) {
        start = "\x1b[33m";
    } else if (c.h <= 75) {
        start = "\x1b[93m";
    } else if (c.h <= 170) {
        start = "\x1b[32m";
    } else if (c.h <= 200) {
        start = "\x1b[36m";
    } else if (c.h <= 260) {
        start = "\x1b[34m";
    } else {
        start = "\x1b[35m";
    }
    return start;
}

BorderStyle color_to_border(std::optional<std::string_view> color) {
    if (!color) return kLightSolid;
    const Hsv c = classify(color_to_rgb(*color));
    // Very dark colours count as grey up to a higher saturation: (30, 25, 25) has s 0.17 and v
    // 0.12, so it gets the heavy solid border.
    const bool achromatic = c.s < 0.08 || (c.v < 0.15 && c.s < 0.3);
    if (achromatic) return c.v < 0.5 ? kHeavySolid : kDotted;
    if (c.v < 0.25) return kHeavySolid;
    // The red range is wider than in ansi16: sienna, hue 19, is drawn with the red border style
    // but gets the sequence 33.
    if (c.h <= 30 || c.h >= 340) return kLightDoubleDash;
    if (c.h <= 60) return kLightTripleDash;
    if (c.h <= 170) return kLightSolid;
    if (c.h <= 260) return kHeavyTripleDash;
    return kHeavyDoubleDash;
}

}  // namespace kresto
