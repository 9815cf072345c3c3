// Compaction of a painted faithful drawing. A pass-through row is one whose
// every mark is a vertical stroke running straight through it (a line, or a
// box's or frame's side); a pass-through column the same with horizontal
// strokes. Such a row or column shows nothing a reader needs, unless it is
// the one blank that keeps two things apart: it is cut, and what was placed
// on the canvas moves with the rows and columns that stay.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "cell_geometry.h"
#include "grid.h"

namespace kresto {

// Where the rows and columns of a canvas go once the cut ones are gone.
struct Squeeze {
    std::vector<std::int64_t> row;  // per row of the canvas: its row after, or -1 when cut
    std::vector<std::int64_t> col;  // per column likewise
    std::uint64_t width = 0;        // of the canvas after
    std::uint64_t height = 0;

    bool cuts() const;  // whether any row or column goes
    // A cell after, if it stays.
    std::optional<GridPos> at(GridPos p) const;
    // A rectangle after: from its first row and column that stay to its
    // last; empty when every row or every column of it goes.
    CellRect at(const CellRect& r) const;
    // A line's cells after: those that stay, in order.
    std::vector<GridPos> at(const std::vector<GridPos>& cells) const;
};

// What the drawing tells compaction beyond the canvas's marks.
struct Placed {
    std::span<const CellRect> boxes;   // each a whole: two never come side by side
    std::span<const CellRect> frames;  // their edges likewise
    std::vector<bool> held_rows;       // never cut (a label's); rows beyond the flags are not held
    std::vector<bool> held_cols;
};

// The pass-through rows and columns that can go, found again after each
// cut until none is left: a row goes when no two things that a blank cell
// of it keeps apart would touch (two boxes or frames, even at a corner; a
// box and anything else; two lines or texts), and no line loses the last
// stroke of a run between two other marks, unless one of them is the
// line's end mark against a box and the other a turn, junction or crossing
// the line goes on past; a column likewise.
Squeeze find_squeeze(const CharGrid& grid, const Placed& placed);

// Cuts from the canvas the rows and columns `s` cuts.
void squeeze(CharGrid& grid, const Squeeze& s);

}  // namespace kresto
