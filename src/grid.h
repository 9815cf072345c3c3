// The character canvas: ranked cells, line merging into junctions, and the
// canvas as text, written by an encoder.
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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "cell_geometry.h"
#include "cell_memory.h"
#include "color.h"
#include "error.h"
#include "glyphs.h"
#include "text_encoder.h"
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
// bottom; a glyph of the drawing is its character plus kGlyphBase. The
// all-zero value is an uncoloured Empty cell.
class Cell {
public:
    // The character of the right half of a double-width character: it
    // takes a cell but writes nothing, as the character before it covers it.
    static constexpr char32_t kContinuation = 0x110000;
    // Where the glyphs of the drawing lie among the 21-bit characters: past
    // every character and the continuation, one for each character of the
    // Basic Multilingual Plane.
    static constexpr char32_t kGlyphBase = 0x120000;
    static constexpr bool is_glyph_payload(char32_t raw) { return raw - kGlyphBase < 0x10000u; }

    constexpr Cell() = default;
    static constexpr Cell solid(char32_t ch) { return Cell(CellKind::Solid, ch); }
    // A Solid cell of the drawing itself (a line, a side, an arrowhead, a
    // mark) rather than of its text, so that an encoder may write it in
    // characters of its own; `ch` is its box-drawing character. One beyond
    // the Basic Multilingual Plane is kept as text.
    static constexpr Cell glyph(char32_t ch) {
        return Cell(CellKind::Solid, ch < 0x10000 ? kGlyphBase + ch : ch);
    }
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
    // The character, a glyph's included.
    constexpr char32_t ch() const {
        const auto raw = static_cast<char32_t>(bits_ & 0x1FFFFFu);
        return is_glyph_payload(raw) ? raw - kGlyphBase : raw;
    }
    constexpr bool is_glyph() const {
        return kind() != CellKind::Line && is_glyph_payload(static_cast<char32_t>(bits_ & 0x1FFFFFu));
    }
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
    static constexpr std::uint32_t kKindBits = std::uint32_t{7} << kKindShift;  // all zero: Empty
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
    // Writes every cell of `other` over the cells from (row, col) on, with
    // its colours; what falls beyond this canvas is dropped.
    void paste(const CharGrid& other, std::uint64_t row, std::uint64_t col);

    // The index of a colour in the grid's table: equal colours share one
    // index. 0 (no colour) when the table already holds 255 colours.
    ColorIndex color_index(RGB color);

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
    // dropped, in the characters of `encoder`. With colours, a run of cells
    // whose colours start with one sequence is opened with it and closed
    // with the reset sequence once, where the sequence changes or the row's
    // text ends; uncoloured text carries no escape at all.
    std::string render(const TextEncoder& encoder = TextEncoder()) const;

private:
    CharGrid(std::uint64_t width, std::uint64_t height, CellMemory cells)
        : width_(width), height_(height), stride_(width), cells_(std::move(cells)) {}
    std::string render_plain(const TextEncoder& encoder) const;
    // starts: each colour's start sequence; first: for each colour index,
    // the first index with the same sequence, 0 for none.
    std::string render_colored(const TextEncoder& encoder, std::span<const std::string> starts,
                               std::span<const ColorIndex> first) const;

    std::uint64_t width_ = 0;
    std::uint64_t height_ = 0;
    std::uint64_t stride_ = 0;
    std::uint64_t origin_ = 0;
    // The first cell; row r begins stride_ cells after row r - 1 (a crop
    // keeps the rows where they are).
    Cell* cells() const { return static_cast<Cell*>(cells_.get()) + origin_; }

    CellMemory cells_;
    std::vector<RGB> colors_;  // index 1 is colors_[0]
};

// Which of the n cells from `from` on (n at most 64) are not Empty: bit k
// for cell k. A row is then walked a word of cells at a time, without a
// branch at every edge between Empty and filled cells.
// (Defined here: compaction calls it along every row.)
inline std::uint64_t filled_mask(const Cell* from, std::size_t n) {
    std::uint64_t mask = 0;
    std::size_t k = 0;
#if defined(__SSE2__)
    const __m128i kind = _mm_set1_epi32(static_cast<int>(Cell::kKindBits));
    const __m128i zero = _mm_setzero_si128();
    for (; k + 4 <= n; k += 4) {
        const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k));
        const __m128i empty = _mm_cmpeq_epi32(_mm_and_si128(four, kind), zero);
        const auto filled = static_cast<std::uint64_t>(~_mm_movemask_ps(_mm_castsi128_ps(empty)) & 0xF);
        mask |= filled << k;
    }
#endif
    for (; k < n; ++k) mask |= std::uint64_t{from[k].kind() != CellKind::Empty} << k;
    return mask;
}

// The sequence that ends every coloured run.
inline constexpr std::string_view kColorReset = "\x1b[0m";

}  // namespace kresto
