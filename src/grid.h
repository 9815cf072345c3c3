// The character canvas: ranked cells, line merging into junctions, text output.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "error.h"
#include "utf8.h"

namespace kresto {

// Cell kinds, strongest first.
enum class CellKind : std::uint8_t { Solid = 0, Arrow = 1, Overlay = 2, Line = 3, Empty = 4 };

// Line flags of a Line cell.
enum LineFlag : std::uint8_t { Up = 1, Down = 2, Left = 4, Right = 8 };

// One cell, 4 bytes: the kind in the top byte, a character (21 bits) or the
// line flags below it. The all-zero value is an Empty cell.
class Cell {
public:
    constexpr Cell() = default;
    static constexpr Cell solid(char32_t ch) { return Cell(CellKind::Solid, ch); }
    static constexpr Cell arrow(char32_t ch) { return Cell(CellKind::Arrow, ch); }
    static constexpr Cell overlay(char32_t ch) { return Cell(CellKind::Overlay, ch); }
    static constexpr Cell line(std::uint8_t flags) { return Cell(CellKind::Line, flags & 0xFu); }
    static constexpr Cell empty() { return Cell(); }

    constexpr CellKind kind() const {
        // stored as kind + 1 so that zero means Empty
        const auto k = static_cast<std::uint8_t>(bits_ >> 24);
        return k == 0 ? CellKind::Empty : static_cast<CellKind>(k - 1);
    }
    constexpr char32_t ch() const { return static_cast<char32_t>(bits_ & 0x1FFFFFu); }
    constexpr std::uint8_t flags() const { return static_cast<std::uint8_t>(bits_ & 0xFu); }
    constexpr std::uint8_t rank() const { return static_cast<std::uint8_t>(kind()); }

    friend constexpr bool operator==(Cell, Cell) = default;

private:
    constexpr Cell(CellKind kind, std::uint32_t payload)
        : bits_((kind == CellKind::Empty ? 0u : (static_cast<std::uint32_t>(kind) + 1u) << 24) |
                (payload & 0x1FFFFFu)) {}
    std::uint32_t bits_ = 0;
};

class CharGrid {
public:
    // A grid of width x height Empty cells; fails when the cell count cannot
    // be addressed (Limit) or allocated (OutOfMemory).
    static std::expected<CharGrid, InternalFailure> create(std::uint64_t width,
                                                            std::uint64_t height);

    std::uint64_t width() const { return width_; }
    std::uint64_t height() const { return height_; }

    // Writes one cell under the rank rule; outside the grid nothing happens.
    void set(std::uint64_t row, std::uint64_t col, Cell cell);
    // The cell at (row, col); Empty outside the grid.
    Cell get(std::uint64_t row, std::uint64_t col) const;

    // Rows as text, trailing white space trimmed, blank rows at the bottom dropped.
    std::string render() const;

private:
    struct FreeDeleter {
        void operator()(Cell* p) const { std::free(p); }
    };
    CharGrid(std::uint64_t width, std::uint64_t height, Cell* cells)
        : width_(width), height_(height), cells_(cells) {}

    std::uint64_t width_ = 0;
    std::uint64_t height_ = 0;
    std::unique_ptr<Cell[], FreeDeleter> cells_;
};

// The junction character of a set of line flags.
char32_t junction(std::uint8_t flags);

}  // namespace kresto
