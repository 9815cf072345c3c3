// Making room in a placed drawing: blank rows (or columns) inserted before
// given ones move everything after them on, and stretch what spans them:
// boxes and frames grow, the lines that cross them get longer, and the maps
// from Graphviz's points follow. Rows that hold nothing but what runs
// straight across them can be taken out again the same way.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "cell_geometry.h"
#include "room.h"

namespace kresto {

// `count` blank rows (or columns) before row (column) `at`.
struct GapRows {
    std::int64_t at = 0;
    std::int64_t count = 0;
};

// Inserts rows (`rows`) or columns into the room. `at` are where the rows
// are before any is inserted.
void spread_room(Room& room, std::span<const GapRows> at, bool rows);

// A line's cells after the same insertion: a step across an inserted row
// becomes a run through it.
void spread_line(std::vector<GridPos>& cells, std::span<const GapRows> at, bool rows);

// Takes rows (`rows`) or columns `gone` (ascending, distinct) out of the
// room, and a line's cells in them out of the line; what spans them shrinks.
void squeeze_room(Room& room, std::span<const std::int64_t> gone, bool rows);
void squeeze_line(std::vector<GridPos>& cells, std::span<const std::int64_t> gone, bool rows);

}  // namespace kresto
