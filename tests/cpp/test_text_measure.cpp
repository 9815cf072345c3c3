#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text_measure.h"

namespace kresto {
namespace {

TEST(LabelLines, Splitting) {
    struct Case {
        std::string text;
        std::vector<std::string_view> lines;
        std::uint64_t width;
    };
    const std::vector<Case> cases = {
        {"", {}, 0},
        {"\n", {""}, 0},
        {"\r\n", {""}, 0},
        {"abc", {"abc"}, 3},
        {"a\nb\n", {"a", "b"}, 1},
        {"ab\r\ncdef\n", {"ab", "cdef"}, 4},
        {"a\n\nbb", {"a", "", "bb"}, 2},
        {"a\r", {"a\r"}, 2},          // a carriage return not before a line feed stays
        {"a\r\r\nb", {"a\r", "b"}, 2},
        {"\xC3\xA9", {"\xC3\xA9"}, 2},  // bytes, not characters
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text));
        EXPECT_EQ(label_lines(c.text), c.lines);
        EXPECT_EQ(text_width(c.text), c.width);
        EXPECT_EQ(line_count(c.text), std::max<std::size_t>(c.lines.size(), 1));
    }
}

TEST(WrapText, Lines) {
    struct Case {
        std::string text;
        std::uint64_t width;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"alpha beta gamma", 10, {"alpha", "beta gamma"}},
        {"call(alpha,beta)", 8, {"call(", "alpha,", "beta)"}},
        {"abcdefghijkl", 5, {"abcde", "fghij", "kl"}},
        {"abcdefghijkl", 12, {"abcdefghijkl"}},
        {"abcdefghijkl", 40, {"abcdefghijkl"}},
        {"abcdefghijkl", 0, {}},
        {"", 3, {""}},
        {"  padded  ", 10, {"  padded  "}},
        // A blank at byte 0 cuts at 1, leaving an empty line.
        {" abcdef", 3, {"", "abc", "def"}},
        // Blanks around the cut are dropped; other white space is trimmed too.
        {"ab   cd", 3, {"ab", "cd"}},
        {"ab\u00A0\u00A0cdefg", 4, {"ab", "cdef", "g"}},
        // A cut inside a multi-byte character moves back to its start ...
        {"h\u00E9llo", 2, {"h", "\u00E9", "ll", "o"}},
        {"ab\u2713cd", 4, {"ab", "\u2713c", "d"}},
        // ... or, when that would leave the line empty, takes the whole character.
        {"\u00E9\u00E9\u00E9", 1, {"\u00E9", "\u00E9", "\u00E9"}},
        {"\u2713\u2713", 2, {"\u2713", "\u2713"}},
        // A break character lies wholly within the width or not at all.
        {"ab,cd", 2, {"ab", ",", "cd"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " / " + std::to_string(c.width));
        EXPECT_EQ(wrap_text(c.text, c.width), c.lines);
    }
}

TEST(EdgeLabelText, TrimsOnlyPastTheLimit) {
    EXPECT_EQ(edge_label_text("hello world", TrimStrategy::End, 5), "he...");
    EXPECT_EQ(edge_label_text("hello", TrimStrategy::End, 5), "hello");
    EXPECT_EQ(edge_label_text("hello world", TrimStrategy::End, std::nullopt), "hello world");
}

}  // namespace
}  // namespace kresto
