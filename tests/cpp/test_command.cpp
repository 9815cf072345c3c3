// The command's own decisions: its command line, input decoding, messages,
// pager and colour choices, and what it says about a cut drawing.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "command.h"
#include "graphviz.h"
#include "pipeline.h"

namespace kresto {
namespace {

// The list starts at the first real argument, with no program name in front. The variant holds
// either the settings to run with or an exit with its status and texts, so callers pick a side
// with get_if or get. The arguments are string literals, which outlive the by-value vector.
std::variant<CommandLine, CommandExit> parse(std::vector<const char*> args) {
    return parse_command_line(args);
}

TEST(CommandLineTest, ReadsEveryOption) {
    // 18446744073709551615 is 2^64 - 1, the largest 64-bit unsigned value, and must come through
    // unrounded; one more is refused in the usage test. MIDDLE in capitals shows that a trim name
    // is matched without regard to case.
    const auto parsed = parse({"--max-width", "40", "--max-label", "18446744073709551615",
                               "--trim", "MIDDLE", "--color", "always", "--palette", "256",
                               "--classic", "--no-pager", "--no-fit", "-o", "out.txt", "g.dot"});
    const auto* cmd = std::get_if<CommandLine>(&parsed);
    // gtest evaluates the streamed part only when the assertion fails, so this get on the other
    // alternative does not throw on a good parse.
    ASSERT_NE(cmd, nullptr) << std::get<CommandExit>(parsed).err;
    EXPECT_EQ(cmd->file, "g.dot");
    EXPECT_EQ(cmd->output, "out.txt");
    EXPECT_EQ(cmd->max_width, 40u);
    EXPECT_EQ(cmd->max_label, 18446744073709551615u);
    EXPECT_EQ(cmd->trim, TrimStrategy::Middle);
    EXPECT_EQ(cmd->color, ColorMode::Always);
    EXPECT_EQ(cmd->palette, Palette::Ansi256);
    EXPECT_EQ(cmd->drawing, Drawing::Classic);
    EXPECT_FALSE(cmd->pager);
    EXPECT_FALSE(cmd->fit);
}

TEST(CommandLineTest, Defaults) {
    for (const auto& args : {std::vector<const char*>{}, std::vector<const char*>{"-"}}) {
        const auto parsed = parse(args);
        const auto* cmd = std::get_if<CommandLine>(&parsed);
        ASSERT_NE(cmd, nullptr);
        // No argument leaves the file unset, while a lone "-" is kept as the name "-", so the two
        // stay distinguishable after parsing.
        EXPECT_EQ(cmd->file, args.empty() ? std::nullopt : std::optional<std::string>("-"));
        EXPECT_FALSE(cmd->output || cmd->max_width || cmd->max_label || cmd->palette);
        EXPECT_EQ(cmd->trim, TrimStrategy::Smart);
        EXPECT_EQ(cmd->color, ColorMode::Auto);
        EXPECT_EQ(cmd->drawing, Drawing::Faithful);
        EXPECT_TRUE(cmd->pager);
        EXPECT_TRUE(cmd->fit);
    }
}

TEST(CommandLineTest, UsageErrorsAreOneLineWithStatusTwo) {
    // Covers unknown names, bad counts, an unknown option, a second file, a missing value and bad
    // timeouts. 18446744073709551616 is 2^64, one past the range. The timeouts 1e3, inf and nan
    // are refused although parse_number accepts all three. The last trim value holds an escape, a
    // bell and a newline, so a message repeating it raw would fail the checks on line count and
    // escapes.
    const std::vector<std::vector<const char*>> bad = {
        {"--trim", "centre"},        {"--color", "sometimes"},
        {"--max-width", "-1"},       {"--max-width", "+3"},
        {"--max-width", "wide"},     {"--max-label", "2.5"},
        {"--max-width", "18446744073709551616"},
        {"--max-width", ""},         {"--palette", "65536"},
        {"--width", "3"},            {"a.dot", "b.dot"},
        {"--max-width"},             {"--timeout", "0"},
        {"--timeout", "-1"},         {"--timeout", "1e3"},
        {"--timeout", "inf"},        {"--timeout", "nan"},
        {"--trim", "\x1b]0;x\x07\n"},
    };
    for (const auto& args : bad) {
        const auto parsed = parse(args);
        const auto* exit = std::get_if<CommandExit>(&parsed);
        ASSERT_NE(exit, nullptr) << args[0];
        EXPECT_EQ(exit->status, kExitUsage) << args[0];
        EXPECT_TRUE(exit->out.empty());
        EXPECT_TRUE(exit->err.starts_with("kresto: ")) << exit->err;
        // The first newline must also be the last character, which allows exactly one line. An
        // empty message would pass this by wraparound, as size() - 1 then equals npos; the prefix
        // check before it catches that case.
        EXPECT_EQ(exit->err.find('\n'), exit->err.size() - 1) << exit->err;
        EXPECT_EQ(exit->err.find('\x1b'), std::string::npos) << exit->err;
    }
}

TEST(CommandLineTest, TimeoutInSeconds) {
    // Only the first element names std::pair; the list's type is deduced from it and the other
    // braces convert to that type. The three values are exact in binary, so comparing doubles with
    // EXPECT_EQ is sound.
    for (const auto& [text, seconds] : {std::pair{"2", 2.0}, {"0.5", 0.5}, {".25", 0.25}}) {
        const auto parsed = parse({"--timeout", text});
        const auto* cmd = std::get_if<CommandLine>(&parsed);
        ASSERT_NE(cmd, nullptr) << std::get<CommandExit>(parsed).err;
        EXPECT_EQ(cmd->timeout, seconds);
    }
    EXPECT_EQ(std::get<CommandLine>(parse({})).timeout, std::nullopt);
}

TEST(CommandLineTest, HelpAndVersionGoToStandardOutput) {
    // std::get throws when the parser returns a CommandLine instead, which fails the test, so no
    // separate check of the alternative is needed.
    const auto help = std::get<CommandExit>(parse({"--help"}));
    EXPECT_EQ(help.status, 0);
    for (const char* option : {"--max-width", "--trim", "--max-label", "--color", "--palette",
                               "--classic", "--no-pager", "--output", "--version"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    const auto version = std::get<CommandExit>(parse({"--version"}));
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "kresto " + std::string(command_version()) + "\n");
    // The comparison above would also hold for an empty version, so that is ruled out here.
    EXPECT_FALSE(command_version().empty());
}

TEST(ColorChoiceTest, AutoFollowsTerminalAndNoColor) {
    struct Case {
        ColorMode mode;
        bool terminal;
        const char* no_color;
        bool want;
    };
    // Always and Never win over both the terminal and no_color. Under Auto a terminal is required,
    // and a no_color value turns colour off only when it is not empty: "" gives the same result as
    // null, "1" does not.
    for (const Case& c : {Case{ColorMode::Always, false, "1", true},
                          Case{ColorMode::Never, true, nullptr, false},
                          Case{ColorMode::Auto, true, nullptr, true},
                          Case{ColorMode::Auto, true, "", true},
                          Case{ColorMode::Auto, true, "1", false},
                          Case{ColorMode::Auto, false, nullptr, false}}) {
        EXPECT_EQ(wants_color(c.mode, c.terminal, c.no_color), c.want)
            << static_cast<int>(c.mode) << c.terminal << (c.no_color ? c.no_color : "unset");
    }
}

// The first argument decides when it is "truecolor" or "24bit", even beside a plain "xterm". Null
// or empty, it leaves the choice to the second, where "256color" gives Ansi256; otherwise the
// result is Ansi16.
TEST(ColorChoiceTest, PaletteFromTerminalDescription) {
    EXPECT_EQ(palette_for_terminal("truecolor", "xterm"), Palette::TrueColor);
    EXPECT_EQ(palette_for_terminal("24bit", nullptr), Palette::TrueColor);
    EXPECT_EQ(palette_for_terminal(nullptr, "xterm-256color"), Palette::Ansi256);
    EXPECT_EQ(palette_for_terminal("", "screen-256color"), Palette::Ansi256);
    EXPECT_EQ(palette_for_terminal(nullptr, "xterm"), Palette::Ansi16);
    EXPECT_EQ(palette_for_terminal(nullptr, nullptr), Palette::Ansi16);
}

TEST(PagerChoiceTest, OwnVariableThenPagerThenLess) {
    struct Case {
        const char* own;
        const char* pager;
        std::optional<std::string> want;
    };
    // The first variable that is set decides, even when it is empty: {"", "more"} gives no pager
    // rather than "more". A command that is just "cat", with or without blanks around it, also
    // means no pager. The less default applies only when both are null.
    for (const Case& c : {Case{"most", "more", "most"},
                          Case{nullptr, "more -s", "more -s"},
                          Case{nullptr, nullptr, "less -FRSX"},
                          Case{"", "more", std::nullopt},
                          Case{nullptr, " cat ", std::nullopt},
                          Case{"cat", "more", std::nullopt}}) {
        EXPECT_EQ(pager_command(c.own, c.pager), c.want)
            << (c.own ? c.own : "unset") << " / " << (c.pager ? c.pager : "unset");
    }
}

TEST(TextSizeTest, CountsCharactersNotBytesOrColourSequences) {
    EXPECT_EQ(text_size("").columns, 0u);
    EXPECT_EQ(text_size("").rows, 0u);
    // Each line-drawing character takes three bytes in UTF-8, so the first row is 12 bytes but 4
    // columns. The final newline ends the third row and does not open a fourth.
    const TextSize plain = text_size("┌──┐\n│ab│\n└──┘\n");
    EXPECT_EQ(plain.columns, 4u);
    EXPECT_EQ(plain.rows, 3u);
    // The first row shows two characters once the colour sequences are skipped. The second has six
    // and no newline, yet counts as a row; columns is the width of the widest row, hence 6.
    const TextSize coloured = text_size("\x1b[31m┌\x1b[0m\x1b[38;2;1;2;3m─\x1b[0m\nabcdef");
    EXPECT_EQ(coloured.columns, 6u);
    EXPECT_EQ(coloured.rows, 2u);
}

TEST(InputDecodingTest, UtfEightPassesUnchanged) {
    const std::string text = "digraph { a [label=\"é → ü\"] }";
    EXPECT_EQ(dot_text_as_utf8(text), text);
}

TEST(InputDecodingTest, DeclaredLatinOneIsConvertedAndRedeclared) {
    struct Case {
        std::string input;
        std::string want;
    };
    // The declared value becomes "UTF-8" in quotes however it was written, while the attribute
    // name keeps its case, as CHARSET shows. Without the new declaration, Graphviz would decode
    // the converted bytes as Latin-1 a second time.
    const std::vector<Case> cases = {
        {"graph [charset=latin1]\na [label=\"\xE9\xFF\"]",
         "graph [charset=\"UTF-8\"]\na [label=\"éÿ\"]"},
        {"digraph{charset = \"ISO-8859-1\"; \xC4}", "digraph{charset = \"UTF-8\"; Ä}"},
        {"digraph{CHARSET=l1 a b}", "digraph{CHARSET=\"UTF-8\" a b}"},
        {"digraph{charset=\"iso_8859-1\"}", "digraph{charset=\"UTF-8\"}"},
        // What Graphviz does with such a file: the bytes are Latin-1
        // characters even when they would also read as UTF-8.
        {"digraph{charset=latin1 \"\xC3\xA9\"}", "digraph{charset=\"UTF-8\" \"Ã©\"}"},
    };
    for (const Case& c : cases) EXPECT_EQ(dot_text_as_utf8(c.input), c.want) << c.input;
}

TEST(InputDecodingTest, UndeclaredOrMentionedLatinOneIsRefused) {
    // In UTF-8 the byte E9 must be followed by two continuation bytes, which none of these inputs
    // has. The words charset=latin1 inside a quoted label, a comment or an HTML label declare
    // nothing, and a utf8 declaration does not excuse the byte.
    for (const std::string input :
         {"digraph { \"\xE9\" }", "digraph { a [label=\"charset=latin1\"] \xE9 }",
          "digraph { /* charset=latin1 */ \xE9 }", "// charset=latin1\ndigraph { \xE9 }",
          "digraph { a [label=<charset=latin1>] \xE9 }", "digraph { charset=utf8 \xE9 }"}) {
        const auto text = dot_text_as_utf8(input);
        ASSERT_FALSE(text) << input;
        EXPECT_TRUE(text.error().starts_with("not UTF-8 text (")) << text.error();
        EXPECT_NE(text.error().find("charset=latin1"), std::string::npos);
    }
}

TEST(FailureMessageTest, OneLineNamingTheFile) {
    struct Case {
        RenderError error;
        std::string want;
    };
    // From dot's output the first "Error:" line is preferred over an earlier warning, its
    // "<stdin>: " prefix is dropped and a later <stdin> becomes the file name. Without such a line
    // the first non-blank line is used, trimmed. A missing status means a signal ended dot.
    // DotNotFound and DotStopped leave the file name out.
    const std::vector<Case> cases = {
        {KrestoError(DotNotFound{}), "dot not found on PATH (install Graphviz)"},
        {KrestoError(DotFailed{"Error: <stdin>: syntax error in line 3 near '}'\n", 1}),
         "bad.dot: dot failed (exit status 1): syntax error in line 3 near '}'"},
        {KrestoError(DotFailed{"Warning: a\nError: <stdin>: b in <stdin>\r\nmore\n", 1}),
         "bad.dot: dot failed (exit status 1): b in bad.dot"},
        {KrestoError(DotFailed{"\n  odd failure  \nsecond\n", 3}),
         "bad.dot: dot failed (exit status 3): odd failure"},
        {KrestoError(DotFailed{"", std::nullopt}), "bad.dot: dot failed (ended by a signal)"},
        {KrestoError(JsonParse{"unexpected end"}),
         "bad.dot: cannot read dot's layout: unexpected end"},
        {KrestoError(Io::from_errno(EMFILE)), "bad.dot: running dot: Too many open files"},
        {InternalFailure{InternalFailure::Kind::Limit, "canvas too large"},
         "bad.dot: canvas too large"},
        {InternalFailure{InternalFailure::Kind::OutOfMemory, "no canvas"},
         "bad.dot: out of memory: no canvas"},
        {KrestoError(DotStopped{1.5}), "dot ran longer than 1.5 s"},
    };
    for (const Case& c : cases) EXPECT_EQ(failure_message("bad.dot", c.error), c.want);
}

TEST(MessageLineTest, OneLineWithOutsideTextShownVisibly) {
    EXPECT_EQ(message_line("g.dot: No such file or directory"),
              "kresto: g.dot: No such file or directory\n");
    EXPECT_EQ(message_line("a\nb.dot: dot failed: \x1b]0;PWNED\x07 \u202e\tx"),
              "kresto: a\\x0ab.dot: dot failed: \\x1b]0;PWNED\\x07 \\u202e\\x09x\n");
}

TEST(CutNoticeTest, SaysWhatWasCut) {
    EXPECT_EQ(cut_notice(CutReport{80, 80, 0, 0}), std::nullopt);
    // The values are full width, drawn width, hidden nodes and cut nodes. Equal widths give no
    // notice; unequal widths give one even when both counts are zero, and a zero count is left
    // out.
    EXPECT_EQ(cut_notice(CutReport{212, 80, 5, 0}),
              "drawing cut from 212 to 80 columns; 5 nodes hidden");
    EXPECT_EQ(cut_notice(CutReport{90, 80, 1, 1}),
              "drawing cut from 90 to 80 columns; 1 node hidden, 1 node cut");
    EXPECT_EQ(cut_notice(CutReport{90, 80, 0, 2}), "drawing cut from 90 to 80 columns; 2 nodes cut");
    EXPECT_EQ(cut_notice(CutReport{90, 80, 0, 0}), "drawing cut from 90 to 80 columns");
}

TEST(FitNoticeTest, SaysWhatFittingDidAndThenWhatWasCut) {
    struct Case {
        FitReport fit;
        CutReport cut;
        std::optional<std::string> said;
    };
    // FitReport is filled by position: columns, labels wrapped, leaves staggered, left to right,
    // labels shortened, ranks split, ranks closer. A field inserted in the middle would shift
    // these cases. The wording has its own order, since closer ranks are named before shortened
    // labels. "to fit N columns" is dropped when a cut follows, as the cut part gives the widths.
    const Case cases[] = {
        {{}, {80, 80, 0, 0}, std::nullopt},
        {{}, {90, 80, 1, 0}, "drawing cut from 90 to 80 columns; 1 node hidden"},
        {{120, true, false, true, false}, {110, 110, 0, 0},
         "labels wrapped and laid out left to right to fit 120 columns"},
        {{120, false, true, false, false}, {100, 100, 0, 0}, "leaves staggered to fit 120 columns"},
        {{80, true, true, false, true}, {90, 80, 2, 1},
         "labels wrapped, leaves staggered and labels shortened; drawing cut from 90 to 80 columns; "
         "2 nodes hidden, 1 node cut"},
        {{80, false, false, false, true}, {80, 80, 0, 0}, "labels shortened to fit 80 columns"},
        {{80, true, false, false, false, true}, {80, 80, 0, 0}, "labels wrapped and ranks split to fit 80 columns"},
        {{80, false, false, false, true, false, true}, {90, 80, 1, 0},
         "ranks laid out closer and labels shortened; drawing cut from 90 to 80 columns; 1 node hidden"},
    };
    for (const Case& c : cases) EXPECT_EQ(fit_notice(Rendered{"", c.cut, c.fit}), c.said);
}

// Four 2-inch boxes side by side, 2 inches apart.
std::string four_wide_nodes() {
    std::string objects;
    for (int i = 0; i < 4; ++i) {
        if (i) objects += ',';
        // Positions are centres in points and sizes are in inches, at 72 points an inch. Node 1 is
        // centred at 72 + 144 = 216 and spans 144 to 288, so neighbouring boxes touch and the four
        // fill the 576-point bounding box.
        objects += R"({"_gvid":)" + std::to_string(i) + R"(,"name":"n)" + std::to_string(i) +
                   R"(","label":"n)" + std::to_string(i) + R"(","pos":")" +
                   std::to_string(72 + 144 * i) + R"(,18","width":"2","height":"0.5"})";
    }
    return R"({"name":"G","bb":"0,0,576,36","objects":[)" + objects + "]}";
}

TEST(CutReportTest, ClassicDrawingCountsHiddenAndCutNodes) {
    const auto graph = parse_json0(four_wide_nodes());
    ASSERT_TRUE(graph) << graph.error().text();

    // Boxes of six columns from columns 1, 7, 13 and 19, on 26 columns.
    RenderOptions options;
    const auto drawn = draw(*graph, options);
    ASSERT_TRUE(drawn);
    const CutReport& whole = drawn->cut;
    EXPECT_EQ(whole.full_width, 26u);
    EXPECT_EQ(whole.drawn_width, 26u);

    struct Case {
        std::uint64_t max_width, drawn, hidden, cut;
    };
    // A width of n keeps columns 0 to n - 1. At 24 the last box, columns 19 to 24, loses its right
    // side: one cut. At 16 the third, from 13 to 18, is cut and the fourth hidden. At 13 the
    // second ends exactly at column 12, so two are hidden and none cut. A width of 4 is not
    // applied, and the full 26 columns are drawn.
    for (const Case& c : {Case{26, 26, 0, 0}, Case{25, 25, 0, 0}, Case{24, 24, 0, 1},
                          Case{16, 16, 1, 1}, Case{13, 13, 2, 0}, Case{12, 12, 2, 1},
                          Case{4, 26, 0, 0}}) {
        options.max_width = c.max_width;
        const auto text = draw(*graph, options);
        ASSERT_TRUE(text);
        const CutReport& cut = text->cut;
        EXPECT_EQ(cut.full_width, 26u) << c.max_width;
        EXPECT_EQ(cut.drawn_width, c.drawn) << c.max_width;
        // Column 25 is a blank margin that the text does not carry, so even the full drawing
        // measures 25 columns although the report says 26.
        EXPECT_EQ(text_size(text->text).columns, std::min<std::uint64_t>(c.drawn, 25)) << c.max_width;
        EXPECT_EQ(cut.hidden_nodes, c.hidden) << c.max_width;
        EXPECT_EQ(cut.cut_nodes, c.cut) << c.max_width;
    }
}

}  // namespace
}  // namespace kresto
