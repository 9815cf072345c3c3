// The character canvas: ranked cells, line merging into junctions, text output.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cell_geometry.h"
#include "cell_memory.h"
#include "error.h"
#include "utf8.h"

namespace kresto {

// Cell kinds, strongest first.
enum class CellKind : std::uint8_t { Solid = 0, Arrow = 1, Overlay = 2, Line = 3, Empty = 4 };

// Line flags of a Line cell.
enum LineFlag : std::uint8_t { Up = 1, Down = 2, Left = 4, Right = 8 };

// A colour of the grid's colour table (CharGrid::color_index); 0 is none.
using ColorIndex = std::uint8_t;

// One cell, 4 bytes: the colour index in the top byte, the kind in the
// three bits below it, and a character (21 bits) or the line flags at the
// bottom. The all-zero value is an uncoloured Empty cell.
class Cell {
public:
    // The character of the right half of a double-width character: it
    // takes a cell but writes nothing, as the character before it covers it.
    static constexpr char32_t kContinuation = 0x110000;

    constexpr Cell() = default;
    static constexpr Cell solid(char32_t ch) { return Cell(CellKind::Solid, ch); }
    static constexpr Cell arrow(char32_t ch) { return Cell(CellKind::Arrow, ch); }
    static constexpr Cell overlay(char32_t ch) { return Cell(CellKind::Overlay, ch); }
    static constexpr Cell line(std::uint8_t flags) { return Cell(CellKind::Line, flags & 0xFu); }
    static constexpr Cell empty() { return Cell(); }
    // A continuation cell of the given kind (one of Solid, Arrow, Overlay).
    static constexpr Cell continuation(CellKind kind) { return Cell(kind, kContinuation); }

    constexpr CellKind kind() const {
        // stored as kind + 1 so that zero means Empty
        const auto k = static_cast<std::uint8_t>((bits_ >> kKindShift) & 0x7u);
        return k == 0 ? CellKind::Empty : static_cast<CellKind>(k - 1);
    }
    constexpr char32_t ch() const { return static_cast<char32_t>(bits_ & 0x1FFFFFu); }
    constexpr std::uint8_t flags() const { return static_cast<std::uint8_t>(bits_ & 0xFu); }
    constexpr std::uint8_t rank() const { return static_cast<std::uint8_t>(kind()); }
    constexpr bool is_continuation() const {
        return kind() != CellKind::Line && kind() != CellKind::Empty && ch() == kContinuation;
    }
    constexpr ColorIndex color() const { return static_cast<ColorIndex>(bits_ >> kColorShift); }
    // The same cell in another colour.
    constexpr Cell with_color(ColorIndex color) const {
        Cell c;
        c.bits_ = (bits_ & ~(0xFFu << kColorShift)) | (std::uint32_t{color} << kColorShift);
        return c;
    }

    friend constexpr bool operator==(Cell, Cell) = default;

    static constexpr unsigned kKindShift = 21;
    static constexpr unsigned kColorShift = 24;

private:
    constexpr Cell(CellKind kind, std::uint32_t payload)
        : bits_((kind == CellKind::Empty ? 0u : (static_cast<std::uint32_t>(kind) + 1u)
                                                    << kKindShift) |
                (payload & 0x1FFFFFu)) {}
    std::uint32_t bits_ = 0;
};

// The largest canvas a drawing may take, whatever the layout asks for: a
// drawing beyond it could not be read on any screen, and its text alone
// would take gigabytes.
inline constexpr std::uint64_t kMaxCanvasCells = 64'000'000;
inline constexpr std::uint64_t kMaxCanvasWidth = 1'000'000;

// The Limit failure of a canvas of width x height cells beyond the limits
// above, giving the size asked for and the limit; none within them.
std::optional<InternalFailure> canvas_size_fault(std::uint64_t width, std::uint64_t height);

class CharGrid {
public:
    // A grid of width x height Empty cells; fails when it is beyond the
    // limits above (Limit) or cannot be allocated (OutOfMemory).
    static std::expected<CharGrid, InternalFailure> create(std::uint64_t width,
                                                            std::uint64_t height);

    std::uint64_t width() const { return width_; }
    std::uint64_t height() const { return height_; }

    // Writes one cell under the rank rule; outside the grid nothing happens.
    // The cell brings its colour; two lines that merge keep the colour there
    // unless the new one has its own.
    // (Defined here: drawing calls it for every cell of every line.)
    void set(std::uint64_t row, std::uint64_t col, Cell cell) {
        if (row >= height_ || col >= width_) return;
        Cell& old = cells()[row * stride_ + col];
        if (cell.rank() > old.rank()) return;
        if (cell.kind() == CellKind::Line && old.kind() == CellKind::Line) {
            old = Cell::line(static_cast<std::uint8_t>(old.flags() | cell.flags()))
                      .with_color(cell.color() != 0 ? cell.color() : old.color());
        } else {
            old = cell;
        }
    }
    // The cell at (row, col); Empty outside the grid.
    Cell get(std::uint64_t row, std::uint64_t col) const;
    // The cells of a row (empty outside the grid).
    std::span<const Cell> row(std::uint64_t r) const {
        if (r >= height_) return {};
        return {cells() + r * stride_, static_cast<std::size_t>(width_)};
    }
    // Colours the cell at (row, col), whatever it holds, without changing it.
    void paint(std::uint64_t row, std::uint64_t col, ColorIndex color);

    // The index of the colour whose escape sequence starts with `start` (an
    // ANSI SGR sequence of 16, 256 or true colours): equal sequences share
    // one index. 0 (no colour) for an empty sequence, or when the table
    // already holds 255 colours.
    ColorIndex color_index(std::string_view start);

    // The smallest block that holds every visible (not white-space)
    // character, a double-width one with its continuation cell; none on a
    // blank canvas.
    std::optional<CellRect> extent() const;
    // Keeps only a block of the canvas (the part of it inside the canvas),
    // with the same colours, in the same storage. A double-width character
    // that the block's edge cuts in half becomes a blank.
    void crop(const CellRect& block);
    // Keeps only the rows and columns flagged (one flag a row, one a column;
    // those beyond the flags stay), in order, in the same storage, with the
    // same colours.
    void keep(const std::vector<bool>& rows, const std::vector<bool>& cols);

    // Rows as text, trailing white space trimmed, blank rows at the bottom
    // dropped. A run of cells of one colour is opened with its sequence and
    // closed with the reset sequence once, where the colour changes or the
    // row's text ends; uncoloured text carries no escape at all.
    std::string render() const;

private:
    CharGrid(std::uint64_t width, std::uint64_t height, CellMemory cells)
        : width_(width), height_(height), stride_(width), cells_(std::move(cells)) {}
    std::string render_colored() const;

    std::uint64_t width_ = 0;
    std::uint64_t height_ = 0;
    std::uint64_t stride_ = 0;
    std::uint64_t origin_ = 0;
    // The first cell; row r begins stride_ cells after row r - 1 (a crop
    // keeps the rows where they are).
    Cell* cells() const { return static_cast<Cell*>(cells_.get()) + origin_; }

    CellMemory cells_;
    std::vector<std::string> colors_;  // start sequences; index 1 is colors_[0]
};

// The sequence that ends every coloured run.
inline constexpr std::string_view kColorReset = "\x1b[0m";

// The junction character of a set of line flags.
char32_t junction(std::uint8_t flags);

}  // namespace kresto
