/*
 * Checks where place_edge_label puts a label beside a path and what it writes there. A path is a
 * list of row and column points, and the label goes next to one of its straight runs, away from
 * the rectangles handed in where there is room. Each placed label adds its own rectangle to that
 * list, so a later call sees the earlier labels and the order of calls matters.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "render_edges.h"

namespace kresto {
namespace {

bool same_rect(const LabelRect& a, const LabelRect& b) {
    return a.top_row == b.top_row && a.bottom_row == b.bottom_row && a.left_col == b.left_col &&
           a.right_col == b.right_col;
}

std::string show(const LabelRect& r) {
    return "rows " + std::to_string(r.top_row) + ".." + std::to_string(r.bottom_row) + ", cols " +
           std::to_string(r.left_col) + ".." + std::to_string(r.right_col);
}

struct PlaceCase {
    const char* name;
    std::uint64_t width;
    std::uint64_t height;
    Path path;
    std::string label;
    std::vector<LabelRect> before;
    LabelRect expected;
};

TEST(PlaceEdgeLabel, Placement) {
    // Down to row 5, across to column 10, then down to row 10. The last run spans rows 5 to 10,
    // whose middle (5 + 10) / 2 is 7, and the label starts at column 11 beside it.
    const Path bent{{3, 2}, {5, 2}, {5, 10}, {10, 10}};
    // A label at columns 11 to 12 leaves only column 13 blank before this one, while the straight
    // cases show that two blank columns are still too few.
    const LabelRect right_spot{7, 7, 14, 15};  // crowds the spot right of the run
    const LabelRect left_spot{7, 7, 3, 5};     // crowds the spot left of the run
    // With both spots crowded, row 8 touches row 7 and is passed over for row 9. On a grid of nine
    // rows, 8 is the last and is taken although it touches. Likewise row 9, just above the path's
    // end at row 10, is taken even when crowded.
    const std::vector<PlaceCase> cases = {
        {"centred on the last run, right of it", 20, 14, bent, "ab", {}, {7, 7, 11, 12}},
        {"left of the run when the right is crowded", 20, 14, bent, "ab", {right_spot},
         {7, 7, 7, 8}},
        {"down the right side when both are crowded", 20, 14, bent, "ab",
         {right_spot, left_spot}, {9, 9, 11, 12}},
        {"the search ends at the bottom of the grid", 20, 9, bent, "ab",
         {right_spot, left_spot}, {8, 8, 11, 12}},
        {"never below the row above the arrowhead", 20, 14, bent, "ab",
         {{7, 9, 14, 15}, left_spot}, {9, 9, 11, 12}},
        {"centred on the first leg when the last run is short", 20, 14,
         {{2, 2}, {8, 2}, {8, 10}, {11, 10}}, "one two three four five", {}, {4, 6, 11, 19}},
        {"wrapped to the room right of the run", 30, 14, {{0, 2}, {2, 2}, {2, 4}, {12, 4}},
         "one two three four five six seven", {}, {6, 7, 5, 27}},
        {"wrapped to the room left of the run", 24, 14, {{0, 2}, {2, 2}, {2, 20}, {12, 20}},
         "one two three four five six seven", {}, {6, 7, 21, 38}},
        {"side edge: right above the start row, by the lane", 20, 10,
         {{5, 5}, {5, 7}, {1, 7}, {1, 5}}, "up", {}, {4, 4, 8, 9}},
        {"straight: level with the top of the line", 12, 12, {{3, 4}, {8, 4}}, "abc", {},
         {3, 3, 5, 7}},
        {"straight: three blank columns are enough", 12, 12, {{3, 4}, {8, 4}}, "abc",
         {{3, 3, 0, 1}}, {3, 3, 5, 7}},
        {"straight: two blank columns are not", 12, 12, {{3, 4}, {8, 4}}, "abc",
         {{3, 3, 0, 2}}, {5, 5, 5, 7}},
        {"straight: one blank row below is enough", 12, 12, {{3, 4}, {8, 4}}, "abc",
         {{5, 5, 5, 7}}, {3, 3, 5, 7}},
        {"straight: an adjacent row is not", 12, 12, {{4, 4}, {8, 4}}, "abc", {{5, 5, 5, 7}},
         {7, 7, 5, 7}},
        {"straight: last column wraps to nothing yet is recorded", 12, 12, {{3, 11}, {8, 11}},
         "abc", {}, {3, 3, 12, 12}},
        {"straight: wrapped to the room on the right", 12, 12, {{3, 4}, {8, 4}},
         "alpha beta gamma", {}, {3, 5, 5, 9}},
        {"multi-byte text is measured in bytes", 12, 12, {{3, 4}, {8, 4}}, "\u00E9t\u00E9", {},
         {3, 3, 5, 9}},
    };
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto grid = CharGrid::create(c.width, c.height);
        ASSERT_TRUE(grid);
        std::vector<LabelRect> rects = c.before;
        place_edge_label(*grid, c.path, c.label, TrimStrategy::End, std::nullopt, rects);
        // A label that wraps to nothing is recorded as well, so the list grows by one in each
        // case.
        ASSERT_EQ(rects.size(), c.before.size() + 1);
        EXPECT_TRUE(same_rect(rects.back(), c.expected))
            << show(rects.back()) << " instead of " << show(c.expected);
    }
}

TEST(PlaceEdgeLabel, WritesOverLinesButNotOverBoxesOrArrowheads) {
    auto grid = CharGrid::create(12, 3);
    ASSERT_TRUE(grid);
    // The label starts at column 1, so y and z fall on the solid S and the arrowhead and are lost,
    // not moved along. The line cell and the overlay give way to ! and ?.
    grid->set(0, 2, Cell::solid(U'S'));
    grid->set(0, 3, Cell::arrow(U'▼'));
    grid->set(0, 5, Cell::line(LineFlag::Left | LineFlag::Right));
    grid->set(0, 6, Cell::overlay(U'#'));
    std::vector<LabelRect> rects;
    place_edge_label(*grid, {{0, 0}, {2, 0}}, "xyz\u00E9!?", TrimStrategy::End, std::nullopt,
                     rects);
    EXPECT_EQ(grid->render(), " xS▼é!?\n");
}

TEST(PlaceEdgeLabel, TrimsToMaxLabel) {
    auto grid = CharGrid::create(12, 3);
    ASSERT_TRUE(grid);
    std::vector<LabelRect> rects;
    place_edge_label(*grid, {{0, 0}, {2, 0}}, "hello world", TrimStrategy::End, 5, rects);
    // Exactly five characters fit without trimming. Row 0 holds the first label and row 1 touches
    // it, so this one lands in row 2.
    place_edge_label(*grid, {{0, 0}, {2, 0}}, "hello", TrimStrategy::End, 5, rects);
    EXPECT_EQ(grid->render(), " he...\n\n hello\n");
}

TEST(PlaceEdgeLabel, NothingForAnEmptyLabelOrAShortPath) {
    auto grid = CharGrid::create(6, 3);
    ASSERT_TRUE(grid);
    std::vector<LabelRect> rects;
    // An empty label or a path with fewer than two points records no rectangle. The untouched grid
    // renders as a single line feed because blank rows at the end collapse.
    place_edge_label(*grid, {{0, 0}, {2, 0}}, "", TrimStrategy::End, std::nullopt, rects);
    place_edge_label(*grid, {{0, 0}}, "abc", TrimStrategy::End, std::nullopt, rects);
    place_edge_label(*grid, {}, "abc", TrimStrategy::End, std::nullopt, rects);
    EXPECT_TRUE(rects.empty());
    EXPECT_EQ(grid->render(), "\n");
}

}  // namespace
}  // namespace kresto
