// Places on a canvas of character cells, shared by both drawings, the label
// layouts and the canvas itself: a rectangle of cells, a cell's position, a
// fractional point between cells, the four sides of a box, and a size.
#pragma once

#include <cstdint>

namespace kresto {

// A rectangle of cells: its top-left cell and its size in cells.
struct CellRect {
    std::uint64_t col = 0;
    std::uint64_t row = 0;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    friend constexpr bool operator==(const CellRect&, const CellRect&) = default;
};

// One cell, row first; signed, so that steps beside the canvas can be named.
struct GridPos {
    std::int64_t row = 0;
    std::int64_t col = 0;
    friend constexpr bool operator==(GridPos, GridPos) = default;
};

// A point in cells (fractional): column, row.
struct CellPoint {
    double col = 0.0;
    double row = 0.0;
};

// The sides of a box.
enum class Side : std::uint8_t { Top, Bottom, Left, Right };

// A set of sides as bits: top 1, bottom 2, left 4, right 8.
constexpr std::uint8_t side_bit(Side side) { return static_cast<std::uint8_t>(1u << static_cast<unsigned>(side)); }

// A size in cells.
struct CellSize {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
};

}  // namespace kresto
