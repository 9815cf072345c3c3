#include "label_places.h"

#include "display_width.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

#include "utf8.h"

namespace kresto {
namespace {

constexpr std::size_t kEndCells = 6;    // how much of a line belongs to its head or tail label
constexpr std::int64_t kSearch = 12;    // how far from the anchor a lost label looks
constexpr std::size_t kNearCells = 32;  // line cells tried for a label

// A place for a label's top-left cell, tried cheapest first, then topmost,
// then leftmost. The heap below compares and moves spots a good many
// times, so a spot is just that order, as one plain number: the cost's
// bits (costs are never negative, so their bits order them as the numbers
// do), then the row and the column, each offset into 32 bits. A place
// beyond those cannot fit on any canvas, so it is kept clamped, and where
// it goes among the others does not matter.
__extension__ using Key = unsigned __int128;

struct Spot {
    Key key = 0;  // the cost's bits, then the row's, then the column's
    bool operator<(const Spot& o) const { return key < o.key; }
    std::int64_t row() const { return static_cast<std::int64_t>(static_cast<std::uint64_t>(key) >> 32) - kHalf; }
    std::int64_t col() const { return static_cast<std::int64_t>(static_cast<std::uint64_t>(key) & 0xFFFFFFFFu) - kHalf; }

    static constexpr std::int64_t kHalf = std::int64_t{1} << 31;
};

Spot spot(double cost, std::int64_t row, std::int64_t col) {
    auto part = [](std::int64_t v) {
        return static_cast<std::uint64_t>(std::clamp(v, -Spot::kHalf, Spot::kHalf - 1) + Spot::kHalf);
    };
    return {(Key{std::bit_cast<std::uint64_t>(cost)} << 64) | (part(row) << 32) | part(col)};
}

bool blank(const CharGrid& grid, std::int64_t r, std::int64_t c) {
    if (r < 0 || c < 0 || static_cast<std::uint64_t>(r) >= grid.height() ||
        static_cast<std::uint64_t>(c) >= grid.width())
        return false;
    return grid.get(static_cast<std::uint64_t>(r), static_cast<std::uint64_t>(c)).kind() ==
           CellKind::Empty;
}

// The rows and, on each side, one more column are all blank.
bool fits(const CharGrid& grid, std::int64_t top, std::int64_t left, std::int64_t w, std::int64_t h) {
    for (std::int64_t r = top; r < top + h; ++r)
        for (std::int64_t c = left - 1; c <= left + w; ++c)
            if (!blank(grid, r, c)) return false;
    return true;
}

void write(CharGrid& grid, const TextBlock& text, std::int64_t top, std::int64_t left, ColorIndex color) {
    for (std::size_t k = 0; k < text.lines.size(); ++k)
        put_text(grid, top + static_cast<std::int64_t>(k), left + line_offset(text, k), text.lines[k], color);
}

// Writes the text at the cheapest spot where it fits. Many labels fit at
// one of the first few: those are picked and tried in one plain pass, and
// only then are all the spots looked at.
bool place_first(CharGrid& grid, std::vector<Spot>& spots, const TextBlock& text, std::int64_t w,
                 std::int64_t h, ColorIndex color) {
    // The few cheapest, in order, found in one pass.
    constexpr std::size_t kPlainTries = 4;
    std::array<std::size_t, kPlainTries> cheapest{};
    std::size_t found = 0;
    for (std::size_t i = 0; i < spots.size(); ++i) {
        if (found == kPlainTries && !(spots[i] < spots[cheapest[found - 1]])) continue;
        std::size_t at = found < kPlainTries ? found++ : found - 1;
        for (; at > 0 && spots[i] < spots[cheapest[at - 1]]; --at) cheapest[at] = cheapest[at - 1];
        cheapest[at] = i;
    }
    for (std::size_t k = 0; k < found; ++k) {
        const Spot& s = spots[cheapest[k]];
        if (fits(grid, s.row(), s.col(), w, h)) {
            write(grid, text, s.row(), s.col(), color);
            return true;
        }
    }
    // Otherwise the cheapest of all that fit: only a spot cheaper than the
    // best so far is worth looking at (the few above again, in vain).
    const Spot* best = nullptr;
    for (const Spot& s : spots)
        if ((best == nullptr || s < *best) && fits(grid, s.row(), s.col(), w, h)) best = &s;
    if (best == nullptr) return false;
    write(grid, text, best->row(), best->col(), color);
    return true;
}

}  // namespace

std::int64_t line_offset(const TextBlock& text, std::size_t k) {
    const Justify j = k < text.justify.size() ? text.justify[k] : Justify::Center;
    return static_cast<std::int64_t>(justify_offset(display_width(text.lines[k]), text.width, j));
}

std::int64_t put_text(CharGrid& grid, std::int64_t row, std::int64_t col, std::string_view text,
                      ColorIndex color) {
    // Printable ASCII: a cell a byte, without taking the text apart.
    if (std::all_of(text.begin(), text.end(), [](char ch) {
            const auto b = static_cast<unsigned char>(ch);
            return b >= 0x20 && b < 0x7F;
        })) {
        for (const char ch : text) {
            if (row >= 0 && col >= 0)
                grid.set(static_cast<std::uint64_t>(row), static_cast<std::uint64_t>(col),
                         Cell::solid(static_cast<char32_t>(ch)).with_color(color));
            ++col;
        }
        return col;
    }
    for (const TextCell& cell : split_cells(text)) {
        if (row >= 0 && col >= 0) {
            // A cell holds one character: combining marks riding on it are not kept.
            const Cell c = cell.right_half ? Cell::continuation(CellKind::Solid) : Cell::solid(cell.base);
            grid.set(static_cast<std::uint64_t>(row), static_cast<std::uint64_t>(col), c.with_color(color));
        }
        ++col;
    }
    return col;
}

void place_labels(CharGrid& grid, std::span<const LabelJob> jobs) {
    std::vector<Spot> spots;
    std::vector<GridPos> near;
    for (const LabelJob& job : jobs) {
        if (job.text == nullptr || job.text->empty()) continue;
        const auto w = static_cast<std::int64_t>(job.text->width);
        const auto h = static_cast<std::int64_t>(job.text->height);
        std::span<const GridPos> line = job.line;
        if (job.near == LabelEnd::Head && line.size() > kEndCells) line = line.last(kEndCells);
        if (job.near == LabelEnd::Tail && line.size() > kEndCells) line = line.first(kEndCells);
        CellPoint anchor;
        if (job.anchor) {
            anchor = *job.anchor;
        } else if (!line.empty()) {
            const GridPos mid = line[line.size() / 2];
            anchor = {static_cast<double>(mid.col), static_cast<double>(mid.row)};
        } else {
            continue;
        }
        auto cost = [&](std::int64_t top, std::int64_t left) {
            const double dr = static_cast<double>(top) + static_cast<double>(h - 1) / 2 - anchor.row;
            const double dc = static_cast<double>(left) + static_cast<double>(w - 1) / 2 - anchor.col;
            return dr * dr * 4 + dc * dc;  // a row is about two columns high
        };
        // The line's cells nearest the anchor are the only ones worth trying.
        near.assign(line.begin(), line.end());
        auto far = [&](const GridPos& p) {
            const double dr = static_cast<double>(p.row) - anchor.row, dc = static_cast<double>(p.col) - anchor.col;
            return dr * dr * 4 + dc * dc;
        };
        if (near.size() > kNearCells) {
            std::nth_element(near.begin(), near.begin() + kNearCells, near.end(),
                             [&](const GridPos& a, const GridPos& b) {
                                 const double fa = far(a), fb = far(b);
                                 return fa < fb || (fa == fb && (a.row < b.row || (a.row == b.row && a.col < b.col)));
                             });
            near.resize(kNearCells);
        }
        spots.resize(8 * near.size());
        Spot* out = spots.data();
        auto add = [&](std::int64_t top, std::int64_t left) { *out++ = spot(cost(top, left), top, left); };
        for (const GridPos& p : near) {
            const std::int64_t mid_top = p.row - (h - 1) / 2;
            add(mid_top, p.col + 2);      // right of the line
            add(mid_top, p.col - 1 - w);  // left of it
            for (const std::int64_t top : {p.row - h, p.row + 1}) {  // above, below
                add(top, p.col - w / 2);
                add(top, p.col + 1);
                add(top, p.col - w);
            }
        }
        if (place_first(grid, spots, *job.text, w, h, job.color)) continue;
        // No blank place beside the line: the nearest blank place to the anchor.
        const auto ar = static_cast<std::int64_t>(std::llround(anchor.row)) - (h - 1) / 2;
        const auto ac = static_cast<std::int64_t>(std::llround(anchor.col)) - (w - 1) / 2;
        spots.resize(static_cast<std::size_t>((kSearch + 1) * (2 * kSearch + 1)));
        out = spots.data();
        for (std::int64_t dr = -kSearch / 2; dr <= kSearch / 2; ++dr)
            for (std::int64_t dc = -kSearch; dc <= kSearch; ++dc)
                add(ar + dr, ac + dc);
        place_first(grid, spots, *job.text, w, h, job.color);
    }
}

}  // namespace kresto
