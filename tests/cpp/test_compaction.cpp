// Compaction of a painted canvas, on small pictures drawn by hand: what
// goes, what stays to keep things apart, and where placed things move.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compaction.h"
#include "utf8.h"

namespace kresto {
namespace {

// A canvas holding `rows` (a blank: an Empty cell).
CharGrid canvas(const std::vector<std::u32string>& rows) {
    // The canvas is as wide as the longest row, so cells past the end of a shorter row stay Empty,
    // as blanks do.
    std::uint64_t width = 0;
    // The template argument is spelled out because std::size_t and std::uint64_t need not be the
    // same type on every platform, and std::max would then deduce nothing.
    for (const auto& r : rows) width = std::max<std::uint64_t>(width, r.size());
    auto grid = CharGrid::create(width, rows.size());
    EXPECT_TRUE(grid.has_value());
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows[r].size(); ++c)
            if (rows[r][c] != U' ') grid->set(r, c, Cell::solid(rows[r][c]));
    // The grid is moved out of its optional, since returning *grid alone would copy it.
    return std::move(*grid);
}

// Puts hand-drawn rows into the form a rendered grid is compared in: UTF-8, a newline after each
// row, no blanks at a row's end and no blank rows at the bottom. Expected pictures may thus be
// padded to a full rectangle.
std::string text(const std::vector<std::u32string>& rows) {
    std::string out;
    for (const auto& r : rows) {
        // A copy, so that trimming leaves the caller's row alone.
        std::u32string line = r;
        while (!line.empty() && line.back() == U' ') line.pop_back();
        for (char32_t c : line) append_utf8(out, c);
        out += '\n';
    }
    while (out.size() >= 2 && out[out.size() - 2] == '\n') out.pop_back();  // blank rows at the bottom
    return out;
}

// One picture before and after compaction, with the boxes placed on it.
struct Case {
    const char* what;
    std::vector<std::u32string> before;
    // Column, row, width, height, in cells of the picture before: {0, 7, 3, 3} is the 3 by 3 box
    // whose top left corner is in row 7, column 0.
    std::vector<CellRect> boxes;
    std::vector<bool> held_rows;
    std::vector<std::u32string> after;
};

TEST(Compaction, CutsWhatShowsNothingAndKeepsWhatKeepsThingsApart) {
    const std::vector<Case> cases = {
        {"a line between two boxes keeps one stroke of its run, to show its style",
         {U"┌─┐", U"│a│", U"└─┘", U" ╏ ", U" ╏ ", U" ╏ ", U" ▼ ", U"┌─┐", U"│b│", U"└─┘"},
         {{0, 0, 3, 3}, {0, 7, 3, 3}},
         {},
         {U"┌─┐", U"│a│", U"└─┘", U" ╏ ", U" ▼ ", U"┌─┐", U"│b│", U"└─┘"}},
        {"two lines keep a blank row between them; their strokes shorten to one",
         {U"───  │", U"     │", U"     │", U"     │", U"───  │"},
         {},
         {},
         {U"─  │", U"   │", U"─  │"}},
        {"a box and a line beside it keep a blank between them",
         {U"┌──┐  ", U"│ab│  ", U"└──┘  ", U"     │", U"     │", U"─────┘"},
         {{0, 0, 4, 3}},
         {},
         {U"┌──┐ ", U"│ab│ ", U"└──┘ ", U"    │", U"────┘"}},
        {"boxes apart at a corner do not come to touch there",
         {U"┌─┐    │", U"│a│    │", U"└─┘    │", U"       │", U"   ┌─┐ │", U"   │b│ │", U"   └─┘ │"},
         {{0, 0, 3, 3}, {3, 4, 3, 3}},
         {},
         {U"┌─┐    │", U"│a│    │", U"└─┘    │", U"       │", U"   ┌─┐ │", U"   │b│ │", U"   └─┘ │"}},
        {"an arrowhead comes to sit on its line's turn when the line shows on past it",
         {U"┌─┐  ", U"│a│  ", U"└─┘  ", U" ▲   ", U" │   ", U" └──┐", U"    │", U"    ▼", U"   ┌─┐", U"   │b│", U"   └─┘"},
         {{0, 0, 3, 3}, {3, 8, 3, 3}},
         {},
         {U"┌─┐  ", U"│a│  ", U"└─┘  ", U" ▲   ", U" └──┐", U"    ▼", U"   ┌─┐", U"   │b│", U"   └─┘"}},
        {"an arrowhead sits on a crossing its line goes straight on through",
         {U"┌─┐  │  ", U"│a│◀─┼──", U"└─┘  │  "},
         {{0, 0, 3, 3}},
         {},
         {U"┌─┐ │ ", U"│a│◀┼─", U"└─┘ │ "}},
        {"a line from one arrowhead to another keeps a stroke",
         {U"┌─┐    ", U"│a│    ", U"└─┘    ", U" ▲     ", U" │     ", U" └▶┌─┐ ", U"   │b│ ", U"   └─┘ "},
         {{0, 0, 3, 3}, {3, 5, 3, 3}},
         {},
         {U"┌─┐    ", U"│a│    ", U"└─┘    ", U" ▲     ", U" │     ", U" └▶┌─┐ ", U"   │b│ ", U"   └─┘ "}},
        {"a tall box loses the rows of its own that show nothing; a line beside runs on",
         {U"╎┌─┐╎", U"╎│ │╎", U"╎│x│╎", U"╎│ │╎", U"╎└─┘╎"},
         {{1, 0, 3, 5}},
         {},
         {U"╎┌─┐╎", U"╎│x│╎", U"╎└─┘╎"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CharGrid grid = canvas(c.before);
        // The cut is worked out on the painted grid before anything moves, from the boxes' old
        // places.
        const Squeeze s = find_squeeze(grid, Placed{c.boxes, {}, c.held_rows, {}});
        squeeze(grid, s);
        EXPECT_EQ(grid.render(), text(c.after)) << grid.render();
    }
}

// A held row is never cut, and what was placed moves with the rows and
// columns that stay: a box to its new place, a line's cells without those
// that went.
TEST(Compaction, HeldLinesStayAndPlacedThingsMove) {
    CharGrid grid =
        canvas({U"┌─┐", U"│a│", U"└─┘", U" │ ", U" │ ", U" │ ", U" │ ", U" ▼ ", U"┌─┐", U"│b│", U"└─┘"});
    const std::vector<CellRect> boxes = {{0, 0, 3, 3}, {0, 8, 3, 3}};
    // One flag for each of the canvas's 11 rows.
    std::vector<bool> held_rows(11, false);
    held_rows[4] = true;
    const Squeeze s = find_squeeze(grid, Placed{boxes, {}, held_rows, {}});
    // Rows 3, 5 and 6 go, leaving 11 - 3 = 8.
    EXPECT_EQ(s.height, 8u);
    // Indexed by old row: the held row 4 moves up by one as row 3 above it goes, so the stroke
    // that stays is the held one.
    EXPECT_EQ(s.row[4], 3);
    EXPECT_EQ(s.at(boxes[1]), (CellRect{0, 5, 3, 3}));
    // GridPos gives the row first, unlike CellRect. Of old rows 3 to 7 only 4 and 7 stay, becoming
    // 3 and 4.
    const std::vector<GridPos> moved = s.at(std::vector<GridPos>{{3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}});
    EXPECT_EQ(moved, (std::vector<GridPos>{{3, 1}, {4, 1}}));
}

}  // namespace
}  // namespace kresto
