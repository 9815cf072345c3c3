#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "grid.h"
#include "trim.h"

namespace kresto {
namespace {

constexpr TrimStrategy kAll[] = {TrimStrategy::End, TrimStrategy::Start, TrimStrategy::Middle,
                                 TrimStrategy::Smart};

// Whether text is well-formed UTF-8 (it holds no U+FFFD of its own in these tests).
bool valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        if (next_utf8(text, i) == 0xFFFD) return false;
    }
    return true;
}

TEST(TrimFromStr, AcceptsTheFourWordsInAnyCase) {
    struct Case {
        std::string text;
        TrimStrategy want;
    };
    const std::vector<Case> cases = {
        {"end", TrimStrategy::End},       {"start", TrimStrategy::Start},
        {"middle", TrimStrategy::Middle}, {"smart", TrimStrategy::Smart},
        {"END", TrimStrategy::End},       {"Smart", TrimStrategy::Smart},
        {"MiDdLe", TrimStrategy::Middle}, {"sTART", TrimStrategy::Start},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto s = from_str(c.text);
        ASSERT_TRUE(s.has_value());
        EXPECT_EQ(*s, c.want);
    }
}

TEST(TrimFromStr, RejectsOtherTextsVerbatim) {
    const std::vector<std::string> cases = {
        "fancy", "", " end", "end ", "Ends", "smart\n", "FANCY",
        "m\xC4\xB0" "ddle",  // capital I with dot above lower-cases to i + combining dot
        "\xC5\xBFtart",      // long s is already lower case: no match without case folding
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(::testing::PrintToString(text));
        auto s = from_str(text);
        ASSERT_FALSE(s.has_value());
        EXPECT_EQ(s.error(), "unknown trim strategy: " + text);
    }
}

TEST(TrimLabel, ExampleTable) {
    struct Case {
        std::string text;
        std::uint64_t max;
        std::string end, start, middle, smart;
    };
    const std::vector<Case> cases = {
        {"get_user_account_balance", 16, "get_user_acco...", "...count_balance",
         "get_use...alance", "get..._balance"},
        {"my_very_long_function_name", 20, "my_very_long_func...", "...ong_function_name",
         "my_very_l...ion_name", "my_very_long..._name"},
        {"alpha_beta", 8, "alpha...", "..._beta", "alp...ta", "alpha..."},
        {"verylongword_b", 10, "verylon...", "...gword_b", "very...d_b", "...b"},
        {"abcdefghij", 7, "abcd...", "...ghij", "ab...ij", "ab...ij"},
        // Edge cases.
        {"abcdefghij", 10, "abcdefghij", "abcdefghij", "abcdefghij", "abcdefghij"},
        {"abcdefghij", 9, "abcdef...", "...efghij", "abc...hij", "abc...hij"},
        {"abcdefghij", 4, "a...", "...j", "a...", "a..."},
        {"abcdefghij", 3, "...", "...", "...", "..."},
        {"abcdefghij", 2, "..", "..", "..", ".."},
        {"abcdefghij", 1, ".", ".", ".", "."},
        {"abcdefghij", 0, "", "", "", ""},
        {"", 0, "", "", "", ""},
        // First and last word both too long: Smart falls back to Middle.
        {"abcdefgh_ijklmnop", 8, "abcde...", "...lmnop", "abc...op", "abc...op"},
        // An empty first word costs nothing; the front is then the empty text.
        {"_abcdefgh_ij", 8, "_abcd...", "...gh_ij", "_ab...ij", "...ij"},
        // Both runs hold an empty word: front "_abc" and back "".
        {"_abc_defghijkl_", 9, "_abc_d...", "...hijkl_", "_ab...kl_", "_abc..."},
        // Several lines are one text.
        {"ab\ncdefgh", 4, "a...", "...h", "a...", "a..."},
        {"a_b_c_d_e_f_g_h", 9, "a_b_c_...", "..._f_g_h", "a_b...g_h", "a_b..._h"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.text << " / " << c.max);
        EXPECT_EQ(trim_label(c.text, c.max, TrimStrategy::End), c.end);
        EXPECT_EQ(trim_label(c.text, c.max, TrimStrategy::Start), c.start);
        EXPECT_EQ(trim_label(c.text, c.max, TrimStrategy::Middle), c.middle);
        EXPECT_EQ(trim_label(c.text, c.max, TrimStrategy::Smart), c.smart);
    }
}

TEST(TrimLabel, MultiByteCutsMoveToCharacterBoundaries) {
    const std::string e = "\xC3\xA9";  // e with acute accent, 2 bytes
    struct Case {
        std::string text;
        std::uint64_t max;
        TrimStrategy strategy;
        std::string want;
    };
    const std::vector<Case> cases = {
        // "eeeee" accented, 10 bytes.
        {e + e + e + e + e, 6, TrimStrategy::End, e + "..."},      // cut back to the start
        {e + e + e + e + e, 6, TrimStrategy::Start, "..." + e},    // cut forward past it
        {e + e + e + e + e, 7, TrimStrategy::Middle, e + "..." + e},
        {e + e + e + e + e, 8, TrimStrategy::Middle, e + "..." + e},
        {e + e + e + e + e, 9, TrimStrategy::Smart, e + "..." + e},  // no underscore
        {"\xE2\x94\x80\xE2\x94\x80", 5, TrimStrategy::End, "..."},  // ── with no room
        {"a\xF0\x9F\x98\x80" "bcd", 7, TrimStrategy::End, "a..."},
        {"ab\xF0\x9F\x98\x80" "c", 6, TrimStrategy::Start, "...c"},
        {"x_" + e + e + e + "_y", 8, TrimStrategy::Smart, "x..._y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.text << " / " << c.max);
        EXPECT_EQ(trim_label(c.text, c.max, c.strategy), c.want);
    }
}

// Every limit and strategy on texts of mixed character widths: the result is
// valid UTF-8, never longer than the limit, and as long as it can be when the
// cut allows it.
TEST(TrimLabel, AlwaysValidAndWithinTheLimit) {
    const std::vector<std::string> texts = {
        "a\xC3\xA9\xE2\x94\x80\xF0\x9F\x98\x80z_\xE2\x94\x80\xE2\x94\x80_\xC3\xA9q",
        "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80_\xF0\x9F\x98\x80",
        "\xE3\x80\x80_\xE3\x80\x80_\xE3\x80\x80x_\xC3\xA9",
        "plain_ascii_words_only",
    };
    for (const auto& text : texts) {
        for (std::uint64_t max = 0; max <= text.size() + 1; ++max) {
            for (TrimStrategy s : kAll) {
                SCOPED_TRACE(::testing::Message() << text << " / " << max << " / "
                                                  << static_cast<int>(s));
                const std::string got = trim_label(text, max, s);
                EXPECT_LE(got.size(), max);
                EXPECT_TRUE(valid_utf8(got));
                if (max >= text.size()) {
                    EXPECT_EQ(got, text);
                }
                // A boundary is at most 3 bytes away from any cut, on each side.
                if (max < text.size() && s != TrimStrategy::Smart) {
                    EXPECT_GE(got.size() + (s == TrimStrategy::Middle ? 6 : 3), max);
                }
            }
        }
    }
    // Pure ASCII is cut exactly at the limit.
    for (std::uint64_t max = 0; max < 22; ++max) {
        for (TrimStrategy s : {TrimStrategy::End, TrimStrategy::Start, TrimStrategy::Middle}) {
            EXPECT_EQ(trim_label(texts[3], max, s).size(), max);
        }
    }
}

TEST(TrimLabel, HugeLimitKeepsTheText) {
    EXPECT_EQ(trim_label("abc", UINT64_MAX, TrimStrategy::End), "abc");
}

}  // namespace
}  // namespace kresto
