#include "grid.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

namespace kresto {
namespace {

static_assert(sizeof(Cell) == 4, "a cell is one 32-bit word");
static_assert(std::is_trivially_copyable_v<Cell>);
static_assert(std::bit_cast<std::uint32_t>(Cell::empty()) == 0, "zeroed memory is Empty cells");

// How an encoder writes each set of line flags: up to 4 bytes of UTF-8,
// padded with blanks, so that all 4 may be copied into a blank row.
struct LineBytes {
    std::array<std::array<char, 4>, 16> bytes{};
    std::array<std::uint8_t, 16> size{};
};

LineBytes line_bytes(const TextEncoder& encoder) {
    LineBytes table;
    for (std::uint8_t flags = 0; flags < 16; ++flags) {
        char* const begin = table.bytes[flags].data();
        table.bytes[flags].fill(' ');
        table.size[flags] = static_cast<std::uint8_t>(put_utf8(begin, encoder.glyph(junction(flags))) - begin);
    }
    return table;
}

// A control character would break the row (a line feed, a carriage return)
// or drive the terminal (an escape): white-space controls show as a blank,
// the others as U+FFFD.
constexpr char32_t printable(char32_t ch) {
    if (ch >= 0x20 && (ch < 0x7F || ch > 0x9F)) return ch;
    return (ch >= 0x09 && ch <= 0x0D) || ch == 0x85 ? U' ' : U'\uFFFD';
}

// Raw layout of a cell word: kind + 1 in bits 21 to 23 (0 = Empty), the
// colour index in the top byte.
constexpr std::uint32_t kLineTag = static_cast<std::uint32_t>(CellKind::Line) + 1u;
constexpr std::uint32_t kind_tag(std::uint32_t bits) { return (bits >> Cell::kKindShift) & 0x7u; }

// The first cell of [from, end) that is not Empty, or `end`. Most of a
// canvas is Empty, which a cell's kind bits alone tell: the cells are
// looked at four at a time.
const Cell* first_filled(const Cell* from, const Cell* end) {
    constexpr std::uint64_t kKindBits = std::uint64_t{Cell::kKindBits} * 0x100000001u;  // both cells of a word
    for (; end - from >= 4; from += 4) {
        std::uint64_t two[2];
        std::memcpy(two, from, sizeof two);
        const std::uint64_t first = two[0] & kKindBits, second = two[1] & kKindBits;
        if ((first | second) == 0) continue;
        if constexpr (std::endian::native == std::endian::little)
            return from + (first != 0 ? std::countr_zero(first) : 64 + std::countr_zero(second)) / 32;
        break;
    }
    while (from != end && from->kind() == CellKind::Empty) ++from;
    return from;
}

// Appends the text of one non-Empty cell that is not a line, a glyph as the
// encoder writes it; returns whether it is visible (not white space).
bool put_char(std::string& out, std::uint32_t bits, const TextEncoder& encoder) {
    const char32_t raw = bits & 0x1FFFFFu;
    if (raw == Cell::kContinuation) return false;
    const char32_t ch = printable(Cell::is_glyph_payload(raw) ? encoder.glyph(raw - Cell::kGlyphBase) : raw);
    char bytes[4];
    out.append(bytes, static_cast<std::size_t>(put_utf8(bytes, ch) - bytes));
    return !is_white_space(ch);
}

// Whether a cell shows a character that is not white space.
bool visible(Cell cell) {
    switch (cell.kind()) {
        case CellKind::Empty: return false;
        case CellKind::Line: return cell.flags() != 0;
        default:
            return !cell.is_continuation() && !is_white_space(printable(cell.ch()));
    }
}

}  // namespace

std::optional<InternalFailure> canvas_size_fault(std::uint64_t width, std::uint64_t height) {
    const std::string asked =
        "canvas of " + std::to_string(width) + " x " + std::to_string(height) + " cells";
    std::uint64_t count = 0;
    if (width > kMaxCanvasWidth)
        return InternalFailure{InternalFailure::Kind::Limit,
                               asked + " has lines longer than the limit of " +
                                   std::to_string(kMaxCanvasWidth) + " cells"};
    if (__builtin_mul_overflow(width, height, &count) || count > kMaxCanvasCells)
        return InternalFailure{InternalFailure::Kind::Limit,
                               asked + " is larger than the limit of " +
                                   std::to_string(kMaxCanvasCells) + " cells"};
    return std::nullopt;
}

std::expected<CharGrid, InternalFailure> CharGrid::create(std::uint64_t width,
                                                           std::uint64_t height) {
    if (auto fault = canvas_size_fault(width, height)) return std::unexpected(std::move(*fault));
    const std::uint64_t count = width * height;
    const std::uint64_t bytes = count * sizeof(Cell);
    if (count == 0) return CharGrid(width, height, CellMemory());
    CellMemory mem = CellMemory::allocate(static_cast<std::size_t>(bytes));
    if (!mem) {
        return std::unexpected(InternalFailure{
            InternalFailure::Kind::OutOfMemory,
            "cannot allocate a canvas of " + std::to_string(width) + " x " +
                std::to_string(height) + " cells"});
    }
    return CharGrid(width, height, std::move(mem));
}

Cell CharGrid::get(std::uint64_t row, std::uint64_t col) const {
    if (row >= height_ || col >= width_) return Cell::empty();
    return cells()[row * stride_ + col];
}

void CharGrid::paint(std::uint64_t row, std::uint64_t col, ColorIndex color) {
    if (row >= height_ || col >= width_) return;
    Cell& cell = cells()[row * stride_ + col];
    cell = cell.with_color(color);
}

std::optional<CellRect> CharGrid::extent() const {
    // Most of a canvas is blank: an Empty cell is told by its kind bits
    // alone, and each row is searched only beyond the columns found so far.
    const auto shows = [](const Cell* row, std::uint64_t c) {
        return kind_tag(std::bit_cast<std::uint32_t>(row[c])) != 0 && visible(row[c]);
    };
    const auto row_at = [&](std::uint64_t r) { return cells() + r * stride_; };
    const auto row_shows = [&](std::uint64_t r) {
        const Cell* row = row_at(r);
        for (std::uint64_t c = 0; c < width_; ++c)
            if (shows(row, c)) return true;
        return false;
    };
    std::uint64_t top = 0;
    while (top < height_ && !row_shows(top)) ++top;
    if (top == height_) return std::nullopt;
    std::uint64_t bottom = height_ - 1;
    while (!row_shows(bottom)) --bottom;
    std::uint64_t left = width_, right = 0;
    for (std::uint64_t r = top; r <= bottom; ++r) {
        const Cell* row = row_at(r);
        for (std::uint64_t c = 0; c < left; ++c) {
            if (!shows(row, c)) continue;
            left = c;
            break;
        }
        // the last column of the row's last visible character: a wide one
        // ends with its continuation cell
        for (std::uint64_t c = width_; c > right;) {
            if (!shows(row, --c)) continue;
            const bool wide = c + 1 < width_ && row[c + 1].is_continuation();
            right = wide ? c + 1 : c;
            break;
        }
    }
    return CellRect{left, top, right - left + 1, bottom - top + 1};
}

void CharGrid::crop(const CellRect& block) {
    const std::uint64_t row = std::min(block.row, height_), col = std::min(block.col, width_);
    const std::uint64_t rows = std::min(block.height, height_ - row);
    const std::uint64_t cols = std::min(block.width, width_ - col);
    // The rows stay where they are: the grid's first cell moves.
    Cell* const first = cells() + row * stride_ + col;
    for (std::uint64_t r = 0; r < rows && cols > 0; ++r) {
        Cell* cell = first + r * stride_;
        // halves of double-width characters cut by the block's edges
        const bool cut_right = col + cols < width_ && cell[cols].is_continuation();
        if (cell[0].is_continuation()) cell[0] = Cell::empty();
        if (cut_right && !cell[cols - 1].is_continuation()) cell[cols - 1] = Cell::empty();
    }
    if (rows > 0 && cols > 0) origin_ += row * stride_ + col;
    width_ = cols;
    height_ = rows;
}

void CharGrid::keep(const std::vector<bool>& rows, const std::vector<bool>& cols) {
    auto kept = [](const std::vector<bool>& flags, std::uint64_t i) { return i >= flags.size() || flags[i]; };
    // The columns that stay, as runs: (first column, length).
    std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;
    std::uint64_t width = 0;
    for (std::uint64_t c = 0; c < width_; ++c) {
        if (!kept(cols, c)) continue;
        if (!runs.empty() && runs.back().first + runs.back().second == c) ++runs.back().second;
        else runs.emplace_back(c, 1);
        ++width;
    }
    // Each cell moves up and to the left, or stays: row by row from the
    // top, and run by run from the left, no cell is written before it is
    // read (a run that moves within its row may overlap where it was).
    std::uint64_t to_row = 0;
    for (std::uint64_t r = 0; r < height_; ++r) {
        if (!kept(rows, r)) continue;
        const Cell* const from = cells() + r * stride_;
        Cell* to = cells() + to_row * stride_;
        for (const auto& [first, length] : runs) {
            std::memmove(to, from + first, length * sizeof(Cell));
            to += length;
        }
        ++to_row;
    }
    width_ = width;
    height_ = to_row;
}

void CharGrid::paste(const CharGrid& other, std::uint64_t row, std::uint64_t col) {
    if (row >= height_ || col >= width_) return;
    // other's colour indexes in this grid's table
    std::vector<ColorIndex> index(other.colors_.size() + 1, 0);
    for (std::size_t k = 0; k < other.colors_.size(); ++k) index[k + 1] = color_index(other.colors_[k]);
    const std::uint64_t rows = std::min(other.height_, height_ - row);
    const std::uint64_t cols = std::min(other.width_, width_ - col);
    // Where each colour keeps its index (pasting into a canvas of no colours
    // yet), rows are copied as they are.
    bool same = true;
    for (std::size_t k = 0; k < index.size(); ++k) same = same && index[k] == k;
    for (std::uint64_t r = 0; r < rows; ++r) {
        const Cell* from = other.cells() + r * other.stride_;
        Cell* to = cells() + (row + r) * stride_ + col;
        if (same) {
            std::memcpy(to, from, cols * sizeof(Cell));
            continue;
        }
        for (std::uint64_t c = 0; c < cols; ++c) {
            const ColorIndex k = from[c].color();
            to[c] = from[c].with_color(k < index.size() ? index[k] : 0);
        }
    }
}

ColorIndex CharGrid::color_index(RGB color) {
    for (std::size_t k = 0; k < colors_.size(); ++k)
        if (colors_[k] == color) return static_cast<ColorIndex>(k + 1);
    if (colors_.size() >= 255) return 0;
    colors_.push_back(color);
    return static_cast<ColorIndex>(colors_.size());
}

std::string CharGrid::render(const TextEncoder& encoder) const {
    if (height_ == 0) return {};
    if (!encoder.colored() || colors_.empty()) return render_plain(encoder);
    // Each colour's start sequence, and for each colour index the first
    // index whose sequence is the same (0 for none): colours that look
    // alike in the encoder's palette share their runs.
    std::vector<std::string> starts(colors_.size() + 1);
    std::vector<ColorIndex> first(colors_.size() + 1, 0);
    for (std::size_t k = 1; k <= colors_.size(); ++k) {
        starts[k] = encoder.color_start(colors_[k - 1]);
        if (starts[k].empty()) continue;
        first[k] = static_cast<ColorIndex>(k);
        for (std::size_t j = 1; j < k; ++j)
            if (starts[j] == starts[k]) {
                first[k] = static_cast<ColorIndex>(j);
                break;
            }
    }
    if (std::ranges::all_of(first, [](ColorIndex k) { return k == 0; })) return render_plain(encoder);
    return render_colored(encoder, starts, first);
}

std::string CharGrid::render_plain(const TextEncoder& encoder) const {
    std::string out;
    const LineBytes lines = line_bytes(encoder);
    // One row's text: at most 4 bytes a cell (width * 4 cannot overflow here,
    // since create checked width * height * sizeof(Cell)). It is kept blank
    // between rows, so that a run of Empty cells costs nothing to write.
    std::string scratch(width_ * 4, ' ');
    // Room for one and a half bytes a cell and the line feeds: plain text
    // takes one, and drawings where a quarter of the cells are lines or box
    // characters (three bytes each) still fit without a copy. Capped, as it
    // is only a guess; room left unused is never written.
    constexpr std::uint64_t kReserveCap = std::uint64_t{64} << 20;
    out.reserve(static_cast<std::size_t>(std::min(
        kReserveCap, width_ < kReserveCap ? (width_ + 1) * height_ + width_ * height_ / 2
                                          : kReserveCap)));
    std::size_t content_end = 0;  // end of the last row with visible text
    for (std::uint64_t r = 0; r < height_; ++r) {
        const Cell* cell = cells() + r * stride_;
        char* const begin = scratch.data();
        char* p = begin;
        char* keep = begin;  // end of the last character that is not white space
        const Cell* const row_end = cell + width_;
        while (cell != row_end) {
            const auto bits = std::bit_cast<std::uint32_t>(*cell);
            const std::uint32_t tag = kind_tag(bits);
            if (tag == 0) {
                // A run of Empty cells is a run of the blanks already there.
                const Cell* const run_end = first_filled(cell + 1, row_end);
                p += run_end - cell;
                cell = run_end;
                continue;
            }
            ++cell;
            if (tag == kLineTag) {
                const std::uint32_t flags = bits & 0xFu;
                if (flags == 0) {
                    *p++ = ' ';
                } else {
                    std::memcpy(p, lines.bytes[flags].data(), 4);
                    p += lines.size[flags];
                    keep = p;
                }
                continue;
            }
            char32_t raw = bits & 0x1FFFFFu;
            if (Cell::is_glyph_payload(raw)) {
                // the blank inside a box, or a glyph in the encoder's characters
                raw = encoder.glyph(raw - Cell::kGlyphBase);
                if (raw == U' ') {
                    *p++ = ' ';
                    continue;
                }
            }
            if (raw - 0x21u < 0x5Eu) {  // printable ASCII other than the blank
                *p++ = static_cast<char>(raw);
                keep = p;
                continue;
            }
            if (raw - 0x2060u < 0x3000u - 0x2060u) {
                // arrows, box drawing, shapes and the rest up to U+2FFF:
                // three bytes, and none of them is white space
                p = put_utf8(p, raw);
                keep = p;
                continue;
            }
            if (raw == Cell::kContinuation) continue;
            const char32_t ch = printable(raw);
            p = put_utf8(p, ch);
            if (!is_white_space(ch)) keep = p;
        }
        out.append(begin, static_cast<std::size_t>(keep - begin));
        if (keep != begin) content_end = out.size();
        out.push_back('\n');
        std::memset(begin, ' ', static_cast<std::size_t>(p - begin));
    }
    // Blank rows at the bottom go; the text ends with exactly one line feed.
    out.resize(content_end + 1);
    out.back() = '\n';
    return out;
}

std::string CharGrid::render_colored(const TextEncoder& encoder, std::span<const std::string> starts,
                                     std::span<const ColorIndex> first) const {
    const LineBytes lines = line_bytes(encoder);
    std::string out;
    std::string row;
    std::size_t content_end = 0;  // end of the last row with visible text
    for (std::uint64_t r = 0; r < height_; ++r) {
        const Cell* cell = cells() + r * stride_;
        row.clear();
        std::size_t keep = 0;       // end of the last character that is not white space
        ColorIndex current = 0;     // the colour of the run open at the end of `row`
        ColorIndex keep_color = 0;  // the colour open at `keep`
        for (const Cell* const row_end = cell + width_; cell != row_end; ++cell) {
            const auto bits = std::bit_cast<std::uint32_t>(*cell);
            const ColorIndex color = cell->color() < first.size() ? first[cell->color()] : 0;
            if (color != current) {
                if (current != 0) row += kColorReset;
                if (color != 0) row += starts[color];
                current = color;
            }
            bool visible = false;
            const std::uint32_t tag = kind_tag(bits);
            if (tag == 0) {
                row += ' ';
            } else if (tag == kLineTag) {
                const std::uint32_t flags = bits & 0xFu;
                if (flags == 0) {
                    row += ' ';
                } else {
                    row.append(lines.bytes[flags].data(), lines.size[flags]);
                    visible = true;
                }
            } else {
                visible = put_char(row, bits, encoder);
            }
            if (visible) {
                keep = row.size();
                keep_color = current;
            }
        }
        // What follows the last visible character goes, escapes included;
        // a run still open there is closed.
        out.append(row, 0, keep);
        if (keep_color != 0) out += kColorReset;
        if (keep != 0) content_end = out.size();
        out.push_back('\n');
    }
    out.resize(content_end + 1);
    out.back() = '\n';
    return out;
}

}  // namespace kresto
