/*
 * Pins the exact wording of each error message and the escaping of characters that would act on a
 * terminal or hide in it. The first test builds errors and compares whole strings; the second runs
 * visible_text alone over a table, then checks that text carried inside an error comes out escaped
 * as well.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "error.h"

namespace kresto {
namespace {

TEST(ErrorText, EachKind) {
    EXPECT_EQ(KrestoError(DotNotFound{}).text(),
              "Graphviz `dot` command not found in PATH. Please install Graphviz.");
    // The exit code is printed as Some(1) or None, and the message's own final line feed stays in
    // the text.
    EXPECT_EQ(KrestoError(DotFailed{"Error: syntax error in line 1\n", 1}).text(),
              "Graphviz `dot` exited with code Some(1): Error: syntax error in line 1\n");
    // With an empty message the blank after the colon remains, so the expected string ends in a
    // space.
    EXPECT_EQ(KrestoError(DotFailed{"", std::nullopt}).text(),
              "Graphviz `dot` exited with code None: ");
    EXPECT_EQ(json_error("missing 'edges' array").text(),
              "Failed to parse Graphviz json0 output: missing 'edges' array");
    // The numbers are Linux errno values, 2 for ENOENT and 32 for EPIPE; a fixed message, below,
    // gets no "(os error N)" suffix.
    EXPECT_EQ(KrestoError(Io::from_errno(2)).text(), "No such file or directory (os error 2)");
    EXPECT_EQ(KrestoError(Io::from_errno(32)).text(), "Broken pipe (os error 32)");
    EXPECT_EQ(KrestoError(Io::fixed("stream did not contain valid UTF-8")).text(),
              "stream did not contain valid UTF-8");
}

TEST(ErrorText, OutsideTextIsShownVisibly) {
    struct Case {
        std::string in;
        std::string keep;  // line feeds and tabs kept
        std::string show;  // everything shown
    };
    const std::vector<Case> cases = {
        {"plain text, é 中 ✓", "plain text, é 中 ✓", "plain text, é 中 ✓"},
        {"a\nb\tc", "a\nb\tc", "a\\x0ab\\x09c"},
        {"\x1b]52;c;cm0=\x07\x1b[2J", "\\x1b]52;c;cm0=\\x07\\x1b[2J",
         "\\x1b]52;c;cm0=\\x07\\x1b[2J"},
        {"\r\x7f\u0085\u009b", "\\x0d\\x7f\\x85\\x9b", "\\x0d\\x7f\\x85\\x9b"},
        {"abc\u202edef\u2066\u200b\u2028\ufeff", "abc\\u202edef\\u2066\\u200b\\u2028\\ufeff",
         "abc\\u202edef\\u2066\\u200b\\u2028\\ufeff"},
        {"\U000e0001tag", "\\U000e0001tag", "\\U000e0001tag"},
        {"bad \xff\xc3 bytes", "bad \\xff\\xc3 bytes", "bad \\xff\\xc3 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        // Without a second argument, line feeds and tabs pass through; the other control
        // characters are escaped either way.
        EXPECT_EQ(visible_text(c.in), c.keep);
        EXPECT_EQ(visible_text(c.in, Breaks::Show), c.show);
    }
    // Every error text goes through it; texts without such characters are
    // as they were (above).
    EXPECT_EQ(KrestoError(DotFailed{"Error: Layout type: \"\x1b]0;x\x07\" not recognized\n", 1}).text(),
              "Graphviz `dot` exited with code Some(1): Error: Layout type: \"\\x1b]0;x\\x07\" "
              "not recognized\n");
    // Seconds print without trailing zeros, 1.0 as "1"; with no limit given the message names no
    // time.
    EXPECT_EQ(KrestoError(DotStopped{2.5}).text(), "dot ran longer than 2.5 s");
    EXPECT_EQ(KrestoError(DotStopped{1.0}).text(), "dot ran longer than 1 s");
    EXPECT_EQ(KrestoError(DotStopped{}).text(), "dot was stopped");
}

}  // namespace
}  // namespace kresto
