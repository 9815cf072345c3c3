/*
 * Checks UTF-8 encoding, decoding and white space trimming, on malformed bytes as well as good
 * text. next_utf8 walks a text through an index it moves itself, replacing bad bytes one at a
 * time, whereas utf8_lossy may replace a whole broken sequence with a single U+FFFD.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "utf8.h"

namespace kresto {
namespace {

TEST(Utf8, RoundTrip) {
    // The pairs 0x7F/0x80, 0x7FF/0x800 and 0xFFFF/0x10000 sit on either side of the steps from one
    // to two, three and four bytes.
    const std::vector<char32_t> chars = {0, U'a', 0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0x10000,
                                         0x10FFFF, U'┼', U'é'};
    std::string text;
    for (char32_t ch : chars) append_utf8(text, ch);
    std::size_t i = 0;
    for (char32_t ch : chars) {
        SCOPED_TRACE(static_cast<std::uint32_t>(ch));
        EXPECT_EQ(next_utf8(text, i), ch);
    }
    EXPECT_EQ(i, text.size());
}

TEST(Utf8, InvalidBytesDecodeAsReplacementOneByteAtATime) {
    struct Case {
        std::string text;
        std::vector<char32_t> decoded;
    };
    const std::vector<Case> cases = {
        {"\x80z", {0xFFFD, U'z'}},                         // stray continuation
        {"\xC3", {0xFFFD}},                                // truncated at the end
        {"\xE2\x94z", {0xFFFD, 0xFFFD, U'z'}},             // truncated before a letter
        {"\xC0\xAF", {0xFFFD, 0xFFFD}},                    // overlong
        {"\xE0\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD}},        // overlong, 3 bytes
        {"\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},        // surrogate
        {"\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},  // above U+10FFFF
        {"\xFF", {0xFFFD}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text));
        std::vector<char32_t> got;
        // The loop has no increment because next_utf8 advances i; it must move even on a bad byte,
        // or the loop would never end.
        for (std::size_t i = 0; i < c.text.size();) got.push_back(next_utf8(c.text, i));
        EXPECT_EQ(got, c.decoded);
    }
    // A surrogate and a value above U+10FFFF have no UTF-8 form, so each is written as U+FFFD.
    std::string out;
    append_utf8(out, 0xDC00);
    append_utf8(out, 0x110000);
    EXPECT_EQ(out, "\uFFFD\uFFFD");
}

TEST(WhiteSpace, UnicodeSet) {
    const std::u32string yes = U"\t\n\v\f\r \u0085\u00A0\u1680\u2000\u2005\u200A\u2028\u2029"
                               U"\u202F\u205F\u3000";
    // U+180E, U+200B, U+2060 and U+FEFF look blank or invisible but lack the Unicode White_Space
    // property.
    const std::u32string no = U"a\u0008\u000E\u001F\u00A1\u180E\u200B\u2060\uFEFF\u3001_";
    for (char32_t ch : yes) EXPECT_TRUE(is_white_space(ch)) << static_cast<std::uint32_t>(ch);
    for (char32_t ch : no) EXPECT_FALSE(is_white_space(ch)) << static_cast<std::uint32_t>(ch);
}

TEST(Utf8, FaultDescriptionAndLossyDecoding) {
    struct Case {
        std::string bytes;
        std::string fault;
        std::string lossy;
    };
    // A valid start cut short counts as one fault: E2 94 before "z" is 2 bytes and one U+FFFD,
    // where next_utf8 gives two. In ED A0 80 the second byte already rules out the first, so the
    // fault is 1 byte long and three replacements follow. The literal "a\xFF" "b" is split because
    // b would otherwise be read as another hex digit.
    const std::vector<Case> cases = {
        {"plain \xC3\xA9", "", "plain \u00e9"},
        {"a\xFF" "b", "invalid utf-8 sequence of 1 bytes from index 1", "a\uFFFDb"},
        {"\xE2\x94z", "invalid utf-8 sequence of 2 bytes from index 0", "\uFFFDz"},
        {"ok\xE2\x94", "incomplete utf-8 byte sequence from index 2", "ok\uFFFD"},
        {"\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0",
         "\uFFFD\uFFFD\uFFFD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        EXPECT_EQ(utf8_fault(c.bytes), c.fault);
        EXPECT_EQ(utf8_lossy(c.bytes), c.lossy);
    }
}

TEST(Utf8, TrimWhiteSpace) {
    struct Case {
        std::string text;
        std::string start, end, both;
    };
    // Blanks inside the text stay, and multi-byte ones at the ends are removed whole, never
    // leaving part of a character.
    const std::vector<Case> cases = {
        {"", "", "", ""},
        {" \t\n", "", "", ""},
        {"\u3000a b\u00a0", "a b\u00a0", "\u3000a b", "a b"},
        {"\u2028x\r\n", "x\r\n", "\u2028x", "x"},
        {"\xFF ", "\xFF ", "\xFF", "\xFF"},  // invalid bytes are no white space
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text));
        EXPECT_EQ(trim_white_space_start(c.text), c.start);
        EXPECT_EQ(trim_white_space_end(c.text), c.end);
        EXPECT_EQ(trim_white_space(c.text), c.both);
    }
}

}  // namespace
}  // namespace kresto
