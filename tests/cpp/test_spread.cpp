// Making room in a placed drawing: rows and columns inserted stretch what
// spans them and move what lies past them, and taking them out again gives
// back the drawing as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "spread.h"

namespace kresto {
namespace {

Room sample_room() {
    Room room;
    room.width = 40;
    room.height = 30;
    room.boxes = {{2, 2, 6, 3}, {10, 8, 6, 9}, {20, 20, 6, 3}};  // col, row, width, height
    room.frames = {CellRect{1, 1, 30, 25}, std::nullopt};
    room.x.keys = {0, 100};
    room.x.cells = {2, 30};
    room.y.keys = {0, 50, 100};
    room.y.cells = {2, 10, 25};
    // Packed band by band: one band's own map across the ranks.
    room.bands.lo = {-60};
    room.bands.hi = {-40};
    room.bands.group = {0};
    room.bands.maps.resize(1);
    room.bands.maps[0].keys = {0, 100};
    room.bands.maps[0].cells = {3, 20};
    return room;
}

TEST(Spread, InsertedRowsStretchWhatSpansThemAndMoveWhatLiesPast) {
    Room room = sample_room();
    // Two rows before row 10 (inside the second box), one before row 22
    // (inside the third).
    const std::vector<GapRows> rows = {{10, 2}, {22, 1}};
    spread_room(room, rows, true);
    EXPECT_EQ(room.height, 33u);
    EXPECT_EQ(room.boxes[0], (CellRect{2, 2, 6, 3}));    // above both: as it was
    EXPECT_EQ(room.boxes[1], (CellRect{10, 8, 6, 11}));  // spans row 10: taller
    EXPECT_EQ(room.boxes[2], (CellRect{20, 22, 6, 4}));  // moved down two, and one taller
    EXPECT_EQ(room.frames[0], (CellRect{1, 1, 30, 28}));
    EXPECT_EQ(room.y.cells, (std::vector<std::int64_t>{2, 12, 28}));
    EXPECT_EQ(room.x.cells, (std::vector<std::int64_t>{2, 30}));  // columns untouched
    EXPECT_EQ(room.bands.maps[0].cells, (std::vector<std::int64_t>{3, 20}));
    // Columns move the bands' maps across the ranks too.
    spread_room(room, std::vector<GapRows>{{5, 2}}, false);
    EXPECT_EQ(room.x.cells, (std::vector<std::int64_t>{2, 32}));
    EXPECT_EQ(room.bands.maps[0].cells, (std::vector<std::int64_t>{3, 22}));

    // A line down across both inserted places, then along row 24.
    std::vector<GridPos> line;
    for (std::int64_t r = 5; r <= 24; ++r) line.push_back({r, 9});
    for (std::int64_t c = 10; c <= 12; ++c) line.push_back({24, c});
    spread_line(line, rows, true);
    ASSERT_EQ(line.size(), 23u + 3u);
    for (std::size_t i = 1; i < line.size(); ++i)
        EXPECT_EQ(std::abs(line[i].row - line[i - 1].row) + std::abs(line[i].col - line[i - 1].col), 1) << i;
    EXPECT_EQ(line.front(), (GridPos{5, 9}));
    EXPECT_EQ(line.back(), (GridPos{27, 12}));
}

TEST(Spread, TakingInsertedRowsAndColumnsOutGivesTheDrawingBack) {
    for (const bool rows : {true, false}) {
        SCOPED_TRACE(rows ? "rows" : "columns");
        const Room before = sample_room();
        Room room = before;
        std::vector<GridPos> line;
        for (std::int64_t i = 3; i <= 20; ++i) line.push_back(rows ? GridPos{i, 9} : GridPos{9, i});
        const std::vector<GridPos> line_before = line;
        const std::vector<GapRows> at = {{4, 1}, {9, 1}, {15, 1}};
        spread_room(room, at, rows);
        spread_line(line, at, rows);
        // Where the inserted ones are now: each before the row it was
        // inserted before, after those inserted ahead of it.
        const std::vector<std::int64_t> gone = {4, 10, 17};
        squeeze_room(room, gone, rows);
        squeeze_line(line, gone, rows);
        EXPECT_EQ(room.width, before.width);
        EXPECT_EQ(room.height, before.height);
        EXPECT_EQ(room.boxes, before.boxes);
        EXPECT_EQ(room.frames, before.frames);
        EXPECT_EQ(room.x.cells, before.x.cells);
        EXPECT_EQ(room.y.cells, before.y.cells);
        EXPECT_EQ(room.bands.maps[0].cells, before.bands.maps[0].cells);
        EXPECT_EQ(line, line_before);
    }
}

}  // namespace
}  // namespace kresto
