/*
 * Checks how text is measured and shortened in terminal cells rather than bytes or characters.
 * split_cells gives one entry per cell, a wide character taking two, and its entry count must
 * equal display_width. trim_to_width shortens text at such cell boundaries and marks the cut with
 * dots. Tables fix chosen results, and a sweep over limits and strategies then checks that no
 * result is too wide or holds a broken character.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "display_width.h"

namespace kresto {
namespace {

// The sweep at the end runs over this list, so a strategy missing here would not be covered by it.
constexpr TrimStrategy kAll[] = {TrimStrategy::End, TrimStrategy::Start, TrimStrategy::Middle,
                                 TrimStrategy::Smart};

TEST(DisplayWidth, CountsCellsAsATerminalShowsThem) {
    struct Case {
        const char* what;
        std::string text;
        std::size_t want;
    };
    // Escape sequences are not parsed: of "\x1b[b" only the ESC byte vanishes, and "[" and "b"
    // each take a cell. A cut-off sequence counts one cell per byte, so "a\xe6\xbc" is 1 + 2 = 3.
    const std::vector<Case> cases = {
        {"empty", "", 0},
        {"ascii", "node_1", 6},
        {"CJK ideographs are wide", "漢字", 4},
        {"kana and ascii", "ノードA", 7},
        {"hangul syllables are wide", "한국어", 6},
        {"full-width latin", "ＡＢ", 4},
        {"emoji are wide", "😀x", 3},
        {"combining acute takes nothing", "e\u0301te\u0301", 3},
        {"combining mark on a wide character", "漢\u0302", 2},
        {"zero-width space and joiner", "a\u200Bb\u200Dc", 3},
        {"variation selector", "\u2764\uFE0F", 1},
        {"box drawing is narrow", "┌─┐", 3},
        {"greek and cyrillic", "αβγ жз", 6},
        {"controls are not shown", "a\x01\x1b[b\x7f", 3},
        {"C1 control", "a\u0085b", 2},
        {"a tab shows as one blank", "a\tb", 3},
        {"each bad byte is one replacement character", "a\xff\xfe", 3},
        {"truncated sequence", "a\xe6\xbc", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(display_width(c.text), c.want);
        EXPECT_EQ(split_cells(c.text).size(), c.want) << "cells and width disagree";
    }
}

TEST(DisplayWidth, CellsKeepMarksWithTheirCharacterAndMarkRightHalves) {
    // a, the two halves of the wide character, b, the blank for the tab and c make six cells. The
    // right half has empty text, so joining the texts does not write the character twice.
    const auto cells = split_cells("a漢\u0301b\tc\x01");
    ASSERT_EQ(cells.size(), 6u);
    EXPECT_EQ(cells[0].text, "a");
    EXPECT_EQ(cells[1].text, "漢\u0301");
    EXPECT_EQ(cells[1].base, U'漢');
    EXPECT_FALSE(cells[1].right_half);
    EXPECT_TRUE(cells[2].right_half);
    EXPECT_EQ(cells[2].text, "");
    EXPECT_EQ(cells[2].base, 0u);
    EXPECT_EQ(cells[3].text, "b");
    EXPECT_EQ(cells[4].text, " ") << "a tab is a blank";
    EXPECT_EQ(cells[5].text, "c") << "the control after c is dropped";

    // A mark with nothing before it rides on the first shown character; with
    // nothing shown at all there is no cell.
    const auto leading = split_cells("\u0301x");
    ASSERT_EQ(leading.size(), 1u);
    EXPECT_EQ(leading[0].text, "\u0301x");
    EXPECT_EQ(leading[0].base, U'x');
    EXPECT_TRUE(split_cells("\u0301\u200B").empty());
}

TEST(TrimToWidth, CutsAtCharacterBoundariesAndMarksTheCut) {
    struct Case {
        std::string text;
        std::size_t max;
        TrimStrategy strategy;
        std::string want;
    };
    // The marker takes three of the allowed cells; at 3 or fewer only dots remain. Middle at 9 has
    // six cells to share, three a side: the left fits one wide character and passes its spare cell
    // on, so the right gets four. Smart drops whole words: keeping the second word needs 17 cells,
    // which fits in 19 but not in 16.
    const std::vector<Case> cases = {
        {"漢字漢字", 8, TrimStrategy::End, "漢字漢字"},
        {"漢字漢字", 7, TrimStrategy::End, "漢字..."},
        {"漢字漢字", 6, TrimStrategy::End, "漢..."},  // no half character: 5 cells
        {"漢字漢字", 6, TrimStrategy::Start, "...字"},
        {"漢字かな漢字", 9, TrimStrategy::Middle, "漢...漢字"},  // the spare cell goes right
        {"abcdefgh", 7, TrimStrategy::Middle, "ab...gh"},
        {"e\u0301e\u0301e\u0301e\u0301e\u0301", 4, TrimStrategy::End, "e\u0301..."},
        {"e\u0301e\u0301e\u0301e\u0301e\u0301", 4, TrimStrategy::Start, "...e\u0301"},
        {"漢字漢字", 3, TrimStrategy::End, "..."},
        {"漢字漢字", 2, TrimStrategy::Middle, ".."},
        {"漢字漢字", 0, TrimStrategy::Start, ""},
        {"名前_長い_ラベル_です", 16, TrimStrategy::Smart, "名前..._です"},
        {"名前_長い_ラベル_です", 19, TrimStrategy::Smart, "名前_長い..._です"},
        {"ab\tcdefgh", 7, TrimStrategy::End, "ab c..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " / " + std::to_string(c.max));
        const std::string got = trim_to_width(c.text, c.max, c.strategy);
        EXPECT_EQ(got, c.want);
        EXPECT_LE(display_width(got), c.max);
    }
}

// Whatever the text and the limit, the result fits and every cell of it is a
// whole cell of the input (or of the marker).
TEST(TrimToWidth, NeverExceedsTheLimitNorSplitsACharacter) {
    const std::vector<std::string> texts = {
        "漢字テキストの長いラベル", "mixed 漢a字b", "a\u0301b\u0302c\u0303d\u0304e\u0305f",
        "😀😀x😀y😀", "one_二_three_四_five", "ＡＢＣＤＥＦＧ",
    };
    for (const auto& text : texts) {
        std::vector<std::string> pieces;
        for (const auto& cell : split_cells(text)) pieces.push_back(cell.text);
        // Runs one past the full width, so limits that need no cut are covered too.
        for (std::size_t max = 0; max <= display_width(text) + 1; ++max) {
            for (const TrimStrategy s : kAll) {
                SCOPED_TRACE(text + " / " + std::to_string(max) + " / " +
                             std::to_string(static_cast<int>(s)));
                const std::string got = trim_to_width(text, max, s);
                EXPECT_LE(display_width(got), max);
                if (s != TrimStrategy::Smart) {  // whole words may leave more room
                    // A wide character that does not fit may leave one cell unused, which is the
                    // most that may be lost.
                    EXPECT_GE(display_width(got) + 1, std::min(max, display_width(text)))
                        << "more than one cell given away";
                }
                for (const auto& cell : split_cells(got)) {
                    if (cell.right_half || cell.text == "." || cell.text == "_") continue;
                    // A cell's text includes its combining marks, so a character that lost its
                    // accent would not be found among the pieces.
                    EXPECT_NE(std::find(pieces.begin(), pieces.end(), cell.text), pieces.end())
                        << "cell '" << cell.text << "' is no cell of the input";
                }
            }
        }
    }
}

}  // namespace
}  // namespace kresto
