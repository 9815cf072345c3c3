// The router: an obstacle grid of the canvas's cells, which boxes, frames
// and committed lines close or narrow; a line between facing sides that a
// straight line or one jog joins needs no more; every other line is found by
// a weighted A* search over the cell grid with a bucket queue, in a window
// round its ends, and kept in the grid for the lines after it.
#include "routes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>

namespace kresto {
namespace {

// Moves a cell allows; kFrame marks a frame cell.
constexpr std::uint8_t kH = 1, kV = 2, kTurn = 4, kFrame = 8, kFree = kH | kV | kTurn;

// Directions of motion: 0 up, 1 down, 2 left, 3 right.
constexpr std::int64_t kDr[4] = {-1, 1, 0, 0};
constexpr std::int64_t kDc[4] = {0, 0, -1, 1};
constexpr std::uint8_t kFlag[4] = {kUp, kDown, kLeft, kRight};
constexpr int kOpposite[4] = {1, 0, 3, 2};

// Costs of the search.
constexpr float kStep = 1.0f;
constexpr float kShared = 0.6f;      // a step along a line of the same net
constexpr float kBend = 6.0f;
constexpr float kCross = 4.0f;
constexpr float kBeside = 0.4f;      // a step right beside another net's parallel line
// Per cell of distance from the spline, beyond kGuideFree cells and up to
// kGuideCap: kept well below a step, so that a line pushed off the spline
// costs little more than the estimate expects.
constexpr float kGuide = 0.1f;
constexpr float kGuideFree = 3.0f;
constexpr float kGuideCap = 9.0f;
constexpr float kAttach = 0.3f;      // per cell of an attachment away from the spline's
constexpr float kCrowd = 1.5f;       // an attachment next to another net's
// The estimate of what is left is overweighted: a search that prefers to go
// on over one that widens. After every kPatience expansions without reaching
// the goal it is trusted kEscalate times more, so that a line that must go a
// long way round costs a bounded search rather than a flood of its window;
// but up to kMaxWeight only: a search that all but ignores the cost so far
// follows the estimate into every dead end of a crowded window, and the
// line it comes back with wanders back and forth through it, thousands of
// cells and bends long.
constexpr float kHeuristicWeight = 3.0f;
constexpr std::int64_t kPatience = 400;
constexpr float kEscalate = 2.0f;
constexpr float kMaxWeight = 10.0f;
constexpr float kBucketsPerUnit = 8.0f;
constexpr float kBucketSlack = 64.0f;  // room below the first priority
constexpr std::size_t kMaxBuckets = std::size_t{1} << 16;
constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
// Until the estimate is trusted more, at most kPatience expansions of at
// most three moves each: the room the queue's pool is given ahead.
constexpr auto kRoomBetween = static_cast<std::size_t>(3 * kPatience);
// A search's budget: this many expansions, and this many more per row and
// column of its window. A line that finds no way within it is left to the
// caller, which makes room.
constexpr std::int64_t kBudget = 4096;
constexpr std::int64_t kBudgetPerSide = 48;

int dir_of(Side s) {
    switch (s) {
    case Side::Top: return 0;
    case Side::Bottom: return 1;
    case Side::Left: return 2;
    case Side::Right: return 3;
    }
    return 1;
}

}  // namespace

GridPos side_step(Side side) {
    const int d = dir_of(side);
    return {kDr[d], kDc[d]};
}

std::uint8_t toward(GridPos a, GridPos b) {
    return b.row < a.row ? kUp : b.row > a.row ? kDown : b.col < a.col ? kLeft : kRight;
}

std::uint8_t into_box(Side side) { return kFlag[kOpposite[dir_of(side)]]; }

void side_cells_into(std::vector<GridPos>& out, const CellRect& box, Side side) {
    const auto r0 = static_cast<std::int64_t>(box.row), c0 = static_cast<std::int64_t>(box.col);
    const auto h = static_cast<std::int64_t>(box.height), w = static_cast<std::int64_t>(box.width);
    const bool across = side == Side::Top || side == Side::Bottom;  // a row of cells
    const std::int64_t n = std::max<std::int64_t>(0, (across ? w : h) - 2);
    out.resize(static_cast<std::size_t>(n));
    const std::int64_t fixed = side == Side::Top ? r0 - 1 : side == Side::Bottom ? r0 + h : side == Side::Left ? c0 - 1 : c0 + w;
    for (std::int64_t i = 0; i < n; ++i)
        out[static_cast<std::size_t>(i)] = across ? GridPos{fixed, c0 + 1 + i} : GridPos{r0 + 1 + i, fixed};
}

std::vector<GridPos> side_cells(const CellRect& box, Side side) {
    std::vector<GridPos> out;
    side_cells_into(out, box, side);
    return out;
}

namespace {

// A line direction turned round: up for down, left for right.
std::uint8_t opposite(std::uint8_t flag) {
    return static_cast<std::uint8_t>(((flag & (kUp | kLeft)) << 1) | ((flag & (kDown | kRight)) >> 1));
}

// The cells where a line that steps one cell at a time begins, changes
// direction (turning, or going back the way it came) and ends: its corners,
// as the cells of each leg between them come again from them.
void turns_into(std::vector<GridPos>& out, const std::vector<GridPos>& cells) {
    out.clear();
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const bool straight_on = i > 0 && i + 1 < cells.size() &&
                                 cells[i + 1].row - cells[i].row == cells[i].row - cells[i - 1].row &&
                                 cells[i + 1].col - cells[i].col == cells[i].col - cells[i - 1].col;
        if (!straight_on) out.push_back(cells[i]);
    }
}

// The same, in a vector of their own.
std::vector<GridPos> turns_of(const std::vector<GridPos>& cells) {
    std::vector<GridPos> out;
    turns_into(out, cells);
    return out;
}

// Walks the cells of the line through `corners`, in order, as
// Polyline::cells_into gives them: each corner alone, cell(i, p, moves, in),
// with its index among the cells, the line's directions there (at the ends,
// toward their boxes) and the direction the line comes into it by (0 for
// the first); the cells between two corners in one row or column as one
// straight run, run(i, first, count, step, along); those between two
// corners in neither, each alone. A corner given twice is one. Either
// returning false ends the walk, which then returns false.
template <class CellVisit, class RunVisit>
bool walk_corners(std::span<const GridPos> corners, Side from_side, Side to_side, CellVisit cell, RunVisit run) {
    const std::size_t m = corners.size();
    std::uint8_t back = into_box(from_side), in = 0;
    std::size_t i = 0;
    for (std::size_t t = 0; t < m;) {
        const GridPos p = corners[t];
        std::size_t u = t + 1;
        while (u < m && corners[u] == p) ++u;
        if (u == m) return cell(i, p, static_cast<std::uint8_t>(back | into_box(to_side)), in);
        const GridPos b = corners[u];
        const GridPos d{(b.row > p.row) - (b.row < p.row), (b.col > p.col) - (b.col < p.col)};
        const std::int64_t steps = std::max(std::abs(b.row - p.row), std::abs(b.col - p.col));
        const std::uint8_t ahead = toward(p, b);
        if (d.row != 0 && d.col != 0) {
            for (std::int64_t k = 0; k < steps; ++k, ++i) {
                if (!cell(i, GridPos{p.row + k * d.row, p.col + k * d.col}, static_cast<std::uint8_t>(back | ahead), in))
                    return false;
                back = opposite(ahead);
                in = ahead;
            }
        } else {
            if (!cell(i, p, static_cast<std::uint8_t>(back | ahead), in)) return false;
            ++i;
            if (steps > 1 && !run(i, GridPos{p.row + d.row, p.col + d.col}, steps - 1, d,
                                  static_cast<std::uint8_t>(ahead | opposite(ahead))))
                return false;
            i += static_cast<std::size_t>(steps - 1);
            back = opposite(ahead);
            in = ahead;
        }
        t = u;
    }
    return true;
}

}  // namespace

Polyline::Polyline(std::span<const GridPos> cells) : Polyline(through(cells)) {}

namespace {

// Room for this many corners is given a line at once: most lines have no
// more, and the cells of a long line, given as its corners, have few.
constexpr std::size_t kCornersAhead = 16;

// Adds p to the turns kept so far, out[0, kept), and returns how many are
// kept: a corner given twice, or one on the way straight on, is not one
// (the second takes the place of the last). out[kept] must be writable.
std::size_t add_turn(GridPos* out, std::size_t kept, GridPos p) {
    if (kept > 0 && out[kept - 1] == p) return kept;
    if (kept >= 2) {
        const GridPos a = out[kept - 2], b = out[kept - 1];
        if ((a.row == b.row && b.row == p.row) || (a.col == b.col && b.col == p.col)) {
            out[kept - 1] = p;
            return kept;
        }
    }
    out[kept] = p;
    return kept + 1;
}

}  // namespace

Polyline Polyline::through(std::span<const GridPos> corners) {
    Polyline line;
    std::vector<GridPos>& kept = line.corners_;
    kept.reserve(std::min(corners.size(), kCornersAhead));
    std::size_t n = 0;
    for (const GridPos& p : corners) {
        if (n == kept.size()) kept.push_back(p);  // the room a new turn may take
        n = add_turn(kept.data(), n, p);
    }
    kept.resize(n);
    return line;
}

Polyline Polyline::through(std::vector<GridPos>&& corners) {
    // In place: what is kept never runs ahead of what is read.
    std::size_t n = 0;
    for (std::size_t i = 0; i < corners.size(); ++i) n = add_turn(corners.data(), n, corners[i]);
    corners.resize(n);
    Polyline line;
    line.corners_ = std::move(corners);
    return line;
}

void Polyline::cells_into(std::vector<GridPos>& out) const {
    out.clear();
    if (corners_.empty()) return;
    std::size_t n = 1;
    for (std::size_t i = 1; i < corners_.size(); ++i)
        n += static_cast<std::size_t>(std::max(std::abs(corners_[i].row - corners_[i - 1].row),
                                               std::abs(corners_[i].col - corners_[i - 1].col)));
    out.reserve(n);
    out.push_back(corners_.front());
    for (std::size_t i = 1; i < corners_.size(); ++i) {
        const GridPos a = corners_[i - 1], b = corners_[i];
        const std::int64_t dr = (b.row > a.row) - (b.row < a.row), dc = (b.col > a.col) - (b.col < a.col);
        const std::int64_t steps = std::max(std::abs(b.row - a.row), std::abs(b.col - a.col));
        for (std::int64_t t = 1; t <= steps; ++t) out.push_back({a.row + t * dr, a.col + t * dc});
    }
}

std::vector<GridPos> Polyline::cells() const {
    std::vector<GridPos> out;
    cells_into(out);
    return out;
}

// ---------------------------------------------------------------------------
// The obstacle grid: per cell, the moves boxes and frames leave a line, and
// the nets and directions of the lines committed there.

void Router::add_box(const CellRect& box) {
    const auto r0 = static_cast<std::int64_t>(box.row), c0 = static_cast<std::int64_t>(box.col);
    const auto h = static_cast<std::int64_t>(box.height), w = static_cast<std::int64_t>(box.width);
    // The box and the ring round it, its corners left out: no moves.
    const auto last_row = static_cast<std::int64_t>(height_) - 1;
    for (std::int64_t r = std::max<std::int64_t>(r0 - 1, 0); r <= std::min(r0 + h, last_row); ++r) {
        const bool ring = r == r0 - 1 || r == r0 + h;
        set_bits(r, ring ? c0 : c0 - 1, ring ? c0 + w - 1 : c0 + w, kFree);
    }
}

void Router::set_bits(std::int64_t r, std::int64_t from, std::int64_t to, std::uint8_t bits) {
    from = std::max<std::int64_t>(from, 0);
    to = std::min(to, static_cast<std::int64_t>(width_) - 1);
    if (r < 0 || r >= static_cast<std::int64_t>(height_) || from > to) return;
    std::uint8_t* const row = cell_ + at(r, from);
    for (std::int64_t c = 0; c <= to - from; ++c) row[c] |= bits;
}

void Router::add_frame(const CellRect& f, std::uint64_t label_cells) {
    const auto r0 = static_cast<std::int64_t>(f.row), c0 = static_cast<std::int64_t>(f.col);
    const std::int64_t r1 = r0 + static_cast<std::int64_t>(f.height) - 1;
    const std::int64_t c1 = c0 + static_cast<std::int64_t>(f.width) - 1;
    const auto height = static_cast<std::int64_t>(height_), width = static_cast<std::int64_t>(width_);
    // A cell's free moves are stored flipped: setting bits closes moves.
    // These leave it up and down only, or left and right only.
    constexpr auto kKeepV = static_cast<std::uint8_t>(kFree & ~kV), kKeepH = static_cast<std::uint8_t>(kFree & ~kH);
    // The top and bottom edges: crossed up or down only, their corners not
    // at all; the rows either side of them, inside the corners: the same.
    if (c0 <= c1) {
        for (const std::int64_t r : {r0, r1}) {
            set_bits(r, c0, c1, kFrame | kKeepV);
            set_bits(r, c0, c0, kFree);
            set_bits(r, c1, c1, kFree);
        }
    }
    for (const std::int64_t r : {r0 - 1, r0 + 1, r1 - 1, r1 + 1}) set_bits(r, c0 + 1, c1 - 1, kKeepV);
    // The left and right edges, and the columns either side of them: crossed
    // left or right only.
    const std::int64_t side_cols[6] = {c0, c1, c0 - 1, c0 + 1, c1 - 1, c1 + 1};
    std::int64_t cols[6];
    std::uint8_t bits[6];
    int m = 0;  // those on the canvas
    for (int j = 0; j < 6; ++j) {
        if (side_cols[j] < 0 || side_cols[j] >= width) continue;
        cols[m] = side_cols[j];
        bits[m++] = j < 2 ? kFrame | kKeepH : kKeepH;
    }
    for (std::int64_t r = std::max<std::int64_t>(r0 + 1, 0); r < std::min(r1, height); ++r) {
        std::uint8_t* const row = cell_ + at(r, 0);
        for (int j = 0; j < m; ++j) row[cols[j]] |= bits[j];
    }
    // The label on the top edge: not crossed at all.
    if (label_cells > 0) set_bits(r0, c0 + 1, std::min(c0 + 2 + static_cast<std::int64_t>(label_cells), c1 - 1), kFree);
}

std::int32_t Router::net_at(std::int64_t r, std::int64_t c) const {
    return inside(r, c) ? net_of(at(r, c)) : -1;
}
Router::LineCell Router::line_at(std::int64_t r, std::int64_t c) const {
    if (!inside(r, c)) return {};
    const std::size_t k = at(r, c);
    return {net_of(k), cross_of(k), flags(k), (perm(k) & kFrame) != 0};
}

namespace {
// The first slot of cell k in a table of 2^bits slots (Fibonacci hashing).
std::size_t crossing_slot(std::size_t k, int bits) {
    return static_cast<std::size_t>((static_cast<std::uint64_t>(k) * 0x9E3779B97F4A7C15ull) >> (64 - bits));
}
}  // namespace

void Router::add_crossing(std::size_t k, std::int32_t net) {
    if (2 * (crossings_ + 1) > crossing_cells_.size()) {
        // Twice as many slots, every cell placed again.
        std::vector<std::uint64_t> cells(std::max<std::size_t>(64, 2 * crossing_cells_.size()), 0);
        std::vector<std::int32_t> nets(cells.size());
        const int bits = std::countr_zero(cells.size());
        for (std::size_t i = 0; i < crossing_cells_.size(); ++i) {
            if (crossing_cells_[i] == 0) continue;
            std::size_t j = crossing_slot(static_cast<std::size_t>(crossing_cells_[i] - 1), bits);
            while (cells[j] != 0) j = (j + 1) & (cells.size() - 1);
            cells[j] = crossing_cells_[i];
            nets[j] = crossing_nets_[i];
        }
        crossing_cells_ = std::move(cells);
        crossing_nets_ = std::move(nets);
    }
    const std::size_t mask = crossing_cells_.size() - 1;
    std::size_t j = crossing_slot(k, std::countr_zero(crossing_cells_.size()));
    while (crossing_cells_[j] != 0) j = (j + 1) & mask;
    crossing_cells_[j] = k + 1;
    crossing_nets_[j] = net;
    ++crossings_;
}

std::int32_t Router::crossing_net(std::size_t k) const {
    if (crossing_cells_.empty()) return -1;
    const std::size_t mask = crossing_cells_.size() - 1;
    std::size_t j = crossing_slot(k, std::countr_zero(crossing_cells_.size()));
    for (; crossing_cells_[j] != 0; j = (j + 1) & mask)
        if (crossing_cells_[j] == k + 1) return crossing_nets_[j];
    return -1;
}

void Router::commit(std::span<const GridPos> corners, Side from_side, Side to_side, std::int32_t net) {
    // Copies the byte stores below cannot be taken to change.
    std::uint32_t* const nets = net_;
    std::uint8_t* const bytes = cell_;
    const std::uint64_t width = width_, height = height_;
    const auto net1 = static_cast<std::uint32_t>(net + 1);
    // Cell k (at r, c) gets line directions f: its net, and what its
    // neighbours must know of them; or it is another net's, crossed.
    auto lay = [&](std::uint64_t r, std::uint64_t c, std::size_t k, std::uint8_t f) __attribute__((always_inline)) {
        const std::uint32_t v = nets[k];
        const std::uint32_t there = v & kNetBits;
        if (there == 0 || there == net1) {
            // (Along the net's own lines, as the lines of a fan share them,
            // nothing is new.)
            if (there == net1 && ((bytes[k] >> 4) & f) == f) return;
            nets[k] = (v & ~kNetBits) | net1;
            bytes[k] = static_cast<std::uint8_t>(bytes[k] | (f << 4));
            if (f & (kLeft | kRight)) {
                if (r > 0) nets[k - width] |= kAcrossBeside;
                if (r + 1 < height) nets[k + width] |= kAcrossBeside;
            }
            if (f & (kUp | kDown)) {
                if (c > 0) nets[k - 1] |= kAlongBeside;
                if (c + 1 < width) nets[k + 1] |= kAlongBeside;
            }
            return;
        }
        // Another net's cell: a line only ever crosses it at right angles
        // (once; a second line of the net there runs along the first).
        if (v & kCrossed) return;
        nets[k] = v | kCrossed;
        add_crossing(k, net);
    };
    auto corner = [&](std::size_t, GridPos p, std::uint8_t f, std::uint8_t) {
        if (inside(p.row, p.col)) {
            const auto r = static_cast<std::uint64_t>(p.row), c = static_cast<std::uint64_t>(p.col);
            lay(r, c, r * width + c, f);
        }
        return true;
    };
    // The cells of a straight run on the canvas, one after another.
    auto run = [&](std::size_t, GridPos first, std::int64_t count, GridPos d, std::uint8_t along) {
        const bool across = d.row == 0;
        const std::int64_t fixed = across ? first.row : first.col;
        if (fixed < 0 || static_cast<std::uint64_t>(fixed) >= (across ? height : width)) return true;
        // The steps from `first` that stay on the canvas: [lo, hi).
        const std::int64_t start = across ? first.col : first.row, dir = across ? d.col : d.row;
        const auto size = static_cast<std::int64_t>(across ? width : height);
        std::int64_t lo = 0, hi = count;
        if (dir > 0) {
            lo = std::max<std::int64_t>(lo, -start);
            hi = std::min(hi, size - start);
        } else {
            lo = std::max<std::int64_t>(lo, start - size + 1);
            hi = std::min(hi, start + 1);
        }
        if (lo >= hi) return true;
        const auto lines = static_cast<std::uint8_t>(along << 4);
        // The neighbours that learn of the line: above and below a run
        // across, left and right of a run up or down, those on the canvas.
        const auto f = static_cast<std::uint64_t>(fixed);
        const std::ptrdiff_t side = across ? static_cast<std::ptrdiff_t>(width) : 1;
        const bool before = f > 0, after = f + 1 < (across ? height : width);
        const std::uint32_t beside = across ? kAcrossBeside : kAlongBeside;
        const std::ptrdiff_t step = d.row * static_cast<std::ptrdiff_t>(width) + d.col;
        const GridPos at_lo{first.row + lo * d.row, first.col + lo * d.col};
        auto k = static_cast<std::ptrdiff_t>(at(at_lo.row, at_lo.col));
        for (std::int64_t t = lo; t < hi; ++t, k += step) {
            const std::uint32_t v = nets[k];
            const std::uint32_t there = v & kNetBits;
            if (there == 0) {
                nets[k] = v | net1;
                bytes[k] = static_cast<std::uint8_t>(bytes[k] | lines);
                if (before) nets[k - side] |= beside;
                if (after) nets[k + side] |= beside;
            } else if (there != net1 || (bytes[k] & lines) != lines) {
                lay(static_cast<std::uint64_t>(first.row + t * d.row), static_cast<std::uint64_t>(first.col + t * d.col),
                    static_cast<std::size_t>(k), along);
            }
        }
        return true;
    };
    walk_corners(corners, from_side, to_side, corner, run);
}

bool Router::path_free(std::span<const GridPos> corners, const RouteJob& job, bool crossings) const {
    // The cell a move needs open, by the moves of a line through it: a
    // straight run up and down, or across, or else a turn. (The moves a cell
    // allows are stored flipped: a set bit closes one.)
    static constexpr auto kNeeds = [] {
        std::array<std::uint8_t, 16> needs{};
        for (std::size_t m = 0; m < 16; ++m) needs[m] = m == (kUp | kDown) ? kV : m == (kLeft | kRight) ? kH : kTurn;
        return needs;
    }();
    const auto net1 = static_cast<std::uint32_t>(job.net + 1);
    // The line's cells, on the canvas (as they are when its corners are),
    // every step of it one cell up, down, left or right.
    std::size_t n = corners.empty() ? 0 : 1;
    for (std::size_t t = 0; t < corners.size(); ++t) {
        if (!inside(corners[t].row, corners[t].col)) return false;
        if (t == 0) continue;
        const GridPos a = corners[t - 1], b = corners[t];
        if (a.row != b.row && a.col != b.col) return false;
        n += static_cast<std::size_t>(std::abs(b.row - a.row) + std::abs(b.col - a.col));
    }
    if (n == 0) return false;
    // The cells this line shares with its net: the first, the last, how many.
    std::size_t own_first = n, own_last = 0, owns = 0;
    std::uint8_t prev_mine = 0;
    // Cell i (at k), come into by `in`, where a line lies already, which
    // this one passes with `moves`: shared with its net as a tree, or
    // another net's crossed.
    auto lined = [&](std::size_t i, std::size_t k, std::uint32_t v, std::uint8_t byte, std::uint8_t moves, bool end,
                     std::uint8_t in) {
        const std::uint32_t there = v & kNetBits;
        const auto lines = static_cast<std::uint8_t>(byte >> 4);
        const bool is_crossed = (v & kCrossed) != 0;
        // The net's own lines here: its own cell's, or the line it crosses another's by.
        const std::uint8_t mine = there == net1 ? lines
                                  : is_crossed && crossing_net(k) == job.net ? static_cast<std::uint8_t>(lines ^ 0xFu)
                                                                                       : std::uint8_t{0};
        if (mine != 0) {
            // Along the net's own link from the cell before, if that is the
            // net's too; straight through a crossing; never a four-way
            // cell, which reads as a crossing.
            if (owns > 0 && own_last + 1 == i && !(prev_mine & in)) return false;
            if ((is_crossed && moves != mine) || (mine | moves) == 0xF) return false;
            own_first = std::min(own_first, i);
            own_last = i;
            ++owns;
        } else if (!crossings || end || is_crossed ||
                   !((moves == (kUp | kDown) && lines == (kLeft | kRight)) ||
                     (moves == (kLeft | kRight) && lines == (kUp | kDown)))) {
            return false;  // another net's, not crossed straight at right angles
        }
        prev_mine = mine;
        return end || !(byte & kNeeds[moves]);  // the attachments' cells allow no moves
    };
    auto corner = [&](std::size_t i, GridPos p, std::uint8_t moves, std::uint8_t in) {
        const std::size_t k = at(p.row, p.col);
        const bool end = i == 0 || i + 1 == n;
        if (net_[k] & (kNetBits | kCrossed)) return lined(i, k, net_[k], cell_[k], moves, end, in);
        return end || !(cell_[k] & kNeeds[moves]);
    };
    // The cells between two corners, read one after another.
    auto run = [&](std::size_t i, GridPos first, std::int64_t count, GridPos d, std::uint8_t along) {
        const std::uint8_t need = kNeeds[along], in = toward(GridPos{first.row - d.row, first.col - d.col}, first);
        const std::ptrdiff_t step = d.row * static_cast<std::ptrdiff_t>(width_) + d.col;
        auto kk = static_cast<std::ptrdiff_t>(at(first.row, first.col));
        for (std::int64_t t = 0; t < count; ++t, ++i, kk += step) {
            const std::uint32_t v = net_[kk];
            if ((v & (kNetBits | kCrossed)) == net1 && owns > 0 && own_last + 1 == i && (cell_[kk] >> 4) == along &&
                prev_mine == along) {
                // Straight on along the net's own straight line.
                own_last = i;
                ++owns;
            } else if (v & (kNetBits | kCrossed)) {
                if (!lined(i, static_cast<std::size_t>(kk), v, cell_[kk], along, false, in)) return false;
            } else if (cell_[kk] & need) {
                return false;
            }
        }
        return true;
    };
    if (!walk_corners(corners, job.from_side, job.to_side, corner, run)) return false;
    if (owns == 0) return true;
    if (owns != own_last - own_first + 1) return false;  // one run
    return (job.shared == SharedEnd::From && own_first == 0) || (job.shared == SharedEnd::To && own_last == n - 1);
}

// ---------------------------------------------------------------------------
// The simple paths: straight across facing sides, or with one jog.

// A line between facing sides, in the terms of the axis it runs along (the
// main axis: rows when it runs up or down).
struct Router::Facing {
    bool vertical;
    std::int64_t sign;    // 1 when it runs down or right, else -1
    std::int64_t m0, m1;  // where it starts and ends along the main axis
    double ws, we;        // where the spline leaves and enters, across it
    std::int32_t net;
    const RouteJob* job;
    std::int64_t along(GridPos p) const { return vertical ? p.row : p.col; }
    std::int64_t across(GridPos p) const { return vertical ? p.col : p.row; }
    GridPos make(std::int64_t m, std::int64_t x) const { return vertical ? GridPos{m, x} : GridPos{x, m}; }
    // Appends the cells from a along the main axis to m_end.
    void line(std::vector<GridPos>& path, GridPos a, std::int64_t m_end) const {
        const std::int64_t x = across(a), m = along(a);
        const auto n = static_cast<std::size_t>((m_end - m) * sign) + 1;
        const std::size_t first = path.size();
        path.resize(first + n);
        GridPos* const out = path.data() + first;
        for (std::size_t i = 0; i < n; ++i) out[i] = make(m + sign * static_cast<std::int64_t>(i), x);
    }
};

inline bool Router::taken(GridPos p, std::int32_t net) const {
    if (!inside(p.row, p.col)) return true;
    const std::size_t k = at(p.row, p.col);
    return crossed(k) || (net_of(k) != -1 && net_of(k) != net);
}

inline bool Router::crowded(const Facing& f, GridPos p) const {
    for (const std::int64_t s : {-1, 1}) {
        const GridPos q = f.vertical ? GridPos{p.row, p.col + s} : GridPos{p.row + s, p.col};
        const std::int32_t other = net_at(q.row, q.col);
        if (other != -1 && other != f.net) return true;
    }
    return false;
}

std::optional<std::vector<GridPos>> Router::simple_path(const RouteJob& job,
                                                        const std::vector<GridPos>& starts,
                                                        const std::vector<GridPos>& goals) {
    const int d = dir_of(job.from_side);
    if (kOpposite[dir_of(job.to_side)] != d || job.from == job.to) return std::nullopt;
    Facing f{};
    f.vertical = d < 2;
    f.sign = (d == 1 || d == 3) ? 1 : -1;
    f.net = job.net;
    f.job = &job;
    f.m0 = f.along(starts.front());
    f.m1 = f.along(goals.front());
    if ((f.m1 - f.m0) * f.sign < 0) return std::nullopt;
    auto want = [&](const CellPoint& p) { return f.vertical ? p.col : p.row; };
    f.ws = job.guide.empty() ? static_cast<double>(f.across(starts[starts.size() / 2])) : want(job.guide.front());
    f.we = job.guide.empty() ? static_cast<double>(f.across(goals[goals.size() / 2])) : want(job.guide.back());
    if (auto path = straight_path(f, starts, goals)) return path;
    return jog_path(f, starts, goals);
}

std::optional<std::vector<GridPos>> Router::straight_path(const Facing& f, const std::vector<GridPos>& starts,
                                                          const std::vector<GridPos>& goals) const {
    // Where the two sides face each other.
    const std::int64_t lo = std::max(std::min(f.across(starts.front()), f.across(starts.back())),
                                     std::min(f.across(goals.front()), f.across(goals.back())));
    const std::int64_t hi = std::min(std::max(f.across(starts.front()), f.across(starts.back())),
                                     std::max(f.across(goals.front()), f.across(goals.back())));
    if (lo > hi) return std::nullopt;
    const auto mid = static_cast<std::int64_t>(
        std::llround(std::clamp((f.ws + f.we) / 2, static_cast<double>(lo), static_cast<double>(hi))));
    std::vector<GridPos> path;
    // Only near the middle; further off, the search does better.
    for (std::int64_t k = 0; k <= std::min<std::int64_t>(hi - lo, 2); ++k) {
        for (const std::int64_t x : {mid - k, mid + k}) {
            if (x < lo || x > hi || (k == 0 && x != mid - k)) continue;
            path.clear();
            f.line(path, f.make(f.m0, x), f.m1);
            const GridPos s = path.front(), g = path.back();
            if (std::find(starts.begin(), starts.end(), s) == starts.end() ||
                std::find(goals.begin(), goals.end(), g) == goals.end())
                continue;
            // (A straight line's corners are its ends.)
            const std::array<GridPos, 2> ends{s, g};
            if (!crowded(f, s) && !crowded(f, g) &&
                path_free(std::span(ends).first(path.size() > 1 ? 2 : 1), *f.job, false))
                return path;
        }
    }
    return std::nullopt;
}

bool Router::nearest_end(const Facing& f, const std::vector<GridPos>& cells, double target, GridPos& out) const {
    double best = 1e300;
    bool any = false;
    for (const GridPos& p : cells) {
        if (taken(p, f.net)) continue;
        const double off = std::abs(static_cast<double>(f.across(p)) - target);
        if (!(off < best)) continue;  // no nearer, crowded or not
        // keep a blank between attachments of different nets
        const double dist = off + (crowded(f, p) ? 1e6 : 0);
        if (dist < best) {
            best = dist;
            out = p;
            any = true;
        }
    }
    return any && best < 1e6;
}

std::optional<std::vector<GridPos>> Router::jog_path(const Facing& f, const std::vector<GridPos>& starts,
                                                     const std::vector<GridPos>& goals) const {
    GridPos s, g;
    if (!nearest_end(f, starts, f.ws, s) || !nearest_end(f, goals, f.we, g)) return std::nullopt;
    const std::int64_t span = (f.m1 - f.m0) * f.sign;
    if (span < 2 || f.across(s) == f.across(g)) return std::nullopt;
    const std::int64_t xs = f.across(s), xg = f.across(g), step = xg > xs ? 1 : -1;
    auto leg_cell = [&](std::int64_t t, std::int64_t x) { return f.make(f.m0 + f.sign * t, x); };
    // Where the two legs run into another line: a jog beyond the first leg's
    // obstacle, or before the last leg's, cannot be free.
    std::int64_t first_blocked = span + 1, last_blocked = -1;
    for (std::int64_t t = 0; t <= span && first_blocked > span; ++t)
        if (taken(leg_cell(t, xs), f.net)) first_blocked = t;
    for (std::int64_t t = span; t >= 0 && last_blocked < 0; --t)
        if (taken(leg_cell(t, xg), f.net)) last_blocked = t;
    // Nor past a cell of the first leg's middle that a line may not pass
    // straight, or before one of the last leg's.
    const std::uint8_t straight = f.vertical ? kV : kH;
    auto stops = [&](GridPos p) { return inside(p.row, p.col) && !(perm(at(p.row, p.col)) & straight); };
    std::int64_t first_stop = span + 1, last_stop = -1;
    for (std::int64_t t = 1; t < span && first_stop > span; ++t)
        if (stops(leg_cell(t, xs))) first_stop = t;
    for (std::int64_t t = span - 1; t > 0 && last_stop < 0; --t)
        if (stops(leg_cell(t, xg))) last_stop = t;
    // The jog itself, where most tries fail: its cells must be free, the two
    // corners must allow a turn and the cells between them a straight line
    // across.
    auto jog_free = [&](std::int64_t m) {
        for (std::int64_t x = xs;; x += step) {
            const GridPos p = f.make(m, x);
            if (taken(p, f.net) || !(perm(at(p.row, p.col)) & (x == xs || x == xg ? kTurn : f.vertical ? kH : kV)))
                return false;
            if (x == xg) return true;
        }
    };
    std::vector<GridPos> path;
    for (std::int64_t k = 0; k < span - 1; ++k) {
        const std::int64_t off = (span / 2) + ((k % 2) ? -(k + 1) / 2 : k / 2);
        if (off < 1 || off > span - 1) continue;
        if (off >= first_blocked || off <= last_blocked) continue;
        if (off > first_stop || off < last_stop) continue;
        const std::int64_t m = f.m0 + f.sign * off;
        if (!jog_free(m)) continue;
        path.clear();
        f.line(path, s, m);
        for (std::int64_t x = xs + step;; x += step) {
            path.push_back(f.make(m, x));
            if (x == xg) break;
        }
        f.line(path, f.make(m + f.sign, xg), f.m1);
        if (path_free(turns_of(path), *f.job, false)) return path;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// The search: a weighted A* over (cell, direction of motion) states of a
// window of the grid, its open states in a bucket queue. Its pieces: the
// window, the estimate's tables, the queue, the states' marks and costs,
// the search loop with its moves, and the path rebuilt from the goal back.

namespace {

// The part of the canvas one attempt searches.
struct Window {
    std::int64_t r0 = 0, c0 = 0, h = 0, w = 0;
    bool contains(std::int64_t r, std::int64_t c) const {
        return r >= r0 && c >= c0 && r < r0 + h && c < c0 + w;
    }
    std::size_t cell(std::int64_t r, std::int64_t c) const {
        return static_cast<std::size_t>((r - r0) * w + (c - c0));
    }
};

// A canvas of more cells than this is searched in windows, never whole at once.
constexpr double kWholeCells = 250000.0;

// Both boxes and the spline, with a margin of `margin` cells, on the canvas.
Window window_round(const CellRect& src, const CellRect& dst, std::span<const CellPoint> guide, std::int64_t margin,
                    std::uint64_t width, std::uint64_t height) {
    auto r0 = static_cast<std::int64_t>(std::min(src.row, dst.row));
    auto c0 = static_cast<std::int64_t>(std::min(src.col, dst.col));
    auto r1 = static_cast<std::int64_t>(std::max(src.row + src.height, dst.row + dst.height));
    auto c1 = static_cast<std::int64_t>(std::max(src.col + src.width, dst.col + dst.width));
    for (const CellPoint& p : guide) {
        r0 = std::min(r0, static_cast<std::int64_t>(std::floor(p.row)));
        r1 = std::max(r1, static_cast<std::int64_t>(std::ceil(p.row)));
        c0 = std::min(c0, static_cast<std::int64_t>(std::floor(p.col)));
        c1 = std::max(c1, static_cast<std::int64_t>(std::ceil(p.col)));
    }
    r0 = std::max<std::int64_t>(0, r0 - margin);
    c0 = std::max<std::int64_t>(0, c0 - margin);
    r1 = std::min(static_cast<std::int64_t>(height), r1 + margin);
    c1 = std::min(static_cast<std::int64_t>(width), c1 + margin);
    return {r0, c0, r1 - r0, c1 - c0};
}

// Attempt 0 searches both boxes and the spline with a margin of 8 cells;
// attempt 1 the same with a margin of 40 on a large canvas, else the whole
// canvas. `whole`: the window is the whole canvas, so no later attempt
// could see more.
Window search_window(const CellRect& src, const CellRect& dst, std::span<const CellPoint> guide, int attempt,
                     std::uint64_t width, std::uint64_t height, bool& whole) {
    const auto all_rows = static_cast<std::int64_t>(height), all_cols = static_cast<std::int64_t>(width);
    Window win{0, 0, all_rows, all_cols};
    if (attempt == 0 || static_cast<double>(width) * static_cast<double>(height) > kWholeCells) {
        win = window_round(src, dst, guide, attempt == 0 ? 8 : 40, width, height);
    }
    whole = win.h == all_rows && win.w == all_cols;
    return win;
}

// A route's ends: the cells beside the sides it may start from and end at,
// the directions it leaves and enters by, the goal cells' bounds, and where
// the spline leaves and enters.
struct Ends {
    const std::vector<GridPos>& starts;
    const std::vector<GridPos>& goals;
    int exit_dir, entry_dir;
    std::int64_t gr0, gr1, gc0, gc1;
    CellPoint g_start, g_end;
};

Ends ends_of(const RouteJob& job, const std::vector<GridPos>& starts, const std::vector<GridPos>& goals) {
    return {starts,
            goals,
            dir_of(job.from_side),
            kOpposite[dir_of(job.to_side)],
            std::min(goals.front().row, goals.back().row),
            std::max(goals.front().row, goals.back().row),
            std::min(goals.front().col, goals.back().col),
            std::max(goals.front().col, goals.back().col),
            job.guide.empty() ? CellPoint{} : job.guide.front(),
            job.guide.empty() ? CellPoint{} : job.guide.back()};
}

// ---- The estimate's tables ------------------------------------------------
// Per window row and per window column: the spline's spread along it, its
// distance to the goal side and the bends the estimate counts from it, by
// direction of motion. A cell's estimate and its distance from the spline
// come from its row's entry and its column's alone.
struct Axis {
    float lo, hi;        // the spline's spread along it (lo > hi: none)
    float at;            // its row or column
    float far;           // cells to the goal side's rows or columns
    // The bends still needed, by direction of motion, as the estimate
    // counts them: the larger of a row's and a column's is the cell's.
    float bends[4];
};

struct Bends {
    float d[4];
};

// Across the goal side's axis, the bends by direction take one of three
// patterns: short of the goal cells, level with them, past them. Along it
// (the main axis: rows when the line enters upwards or downwards), ahead of
// the goal side they are what the cross axis says (never more than two),
// behind it two whatever the cross axis says. As the estimate counts them:
// kBend each.
struct BendPatterns {
    Bends short_of{}, level{}, past{}, ahead{}, behind{};
    bool entry_vertical = false, entry_forward = false;
};

BendPatterns bend_patterns(int entry_dir) {
    BendPatterns p;
    p.entry_vertical = entry_dir < 2;
    p.entry_forward = entry_dir == 1 || entry_dir == 3;
    for (int d = 0; d < 4; ++d) {
        p.level.d[d] = kBend * static_cast<float>(d == entry_dir ? 0 : d == kOpposite[entry_dir] ? 2 : 1);
        const bool perpendicular = (d < 2) != p.entry_vertical;
        p.short_of.d[d] = kBend * static_cast<float>(perpendicular && (d == 3 || d == 1) ? 1 : 2);
        p.past.d[d] = kBend * static_cast<float>(perpendicular && !(d == 3 || d == 1) ? 1 : 2);
        p.behind.d[d] = kBend * 2;
    }
    return p;
}

// One axis's table: n entries from row or column `first`, the goal cells
// between g0 and g1 along it; `main`: the goal side's own axis.
[[gnu::always_inline]] inline void fill_axis(std::vector<Axis>& axis, std::int64_t first, std::int64_t n, std::int64_t g0, std::int64_t g1,
               bool main, bool guided, const BendPatterns& p) {
    axis.resize(static_cast<std::size_t>(n));
    // Without a spline, a spread that holds every cell: no line is far from it.
    const float lo = guided ? std::numeric_limits<float>::max() : std::numeric_limits<float>::lowest();
    const float hi = guided ? std::numeric_limits<float>::lowest() : std::numeric_limits<float>::max();
    // In runs between g0, g0 + 1 and g1 + 1 (g0 <= g1), where neither the
    // kind of distance nor the bends change.
    const std::int64_t cuts[4] = {g0 - first, g0 + 1 - first, g1 + 1 - first, n};
    std::int64_t i = 0;
    for (const std::int64_t cut : cuts) {
        const std::int64_t end = std::clamp<std::int64_t>(cut, 0, n);
        if (i >= end) continue;
        const std::int64_t v0 = first + i;
        const Bends& b = main ? ((p.entry_forward ? v0 < g0 : v0 > g0) ? p.ahead : p.behind)
                              : v0 < g0 ? p.short_of : v0 > g1 ? p.past : p.level;
        // The distance to the goal side: g0 - v, v - g1 or none.
        const std::int64_t sign = v0 < g0 ? -1 : v0 > g1 ? 1 : 0;
        const std::int64_t offset = v0 < g0 ? g0 : v0 > g1 ? -g1 : 0;
        for (; i < end; ++i) {
            const std::int64_t v = first + i;
            Axis& a = axis[static_cast<std::size_t>(i)];
            a.lo = lo;
            a.hi = hi;
            a.at = static_cast<float>(v);
            a.far = static_cast<float>(sign * v + offset);
            std::copy_n(b.d, 4, a.bends);
        }
    }
}

// std::llround without the library call, for the small values of a canvas.
// The part cut off by truncation is exact, and has v's sign.
std::int64_t round_half_away(double v) {
    auto i = static_cast<std::int64_t>(v);
    const double cut = v - static_cast<double>(i);
    i += cut >= 0.5;
    i -= cut <= -0.5;
    return i;
}

[[gnu::always_inline]] inline void widen(Axis& a, float v) {
    a.lo = std::min(a.lo, v);
    a.hi = std::max(a.hi, v);
}

// A piece of the spline sampled `steps` times along one axis's table, from
// p0 by dp along it and from q0 by dq across it: the entry each sample
// rounds to takes in the sample's coordinate across.
[[gnu::always_inline]] inline void spread_each(std::vector<Axis>& axis, std::int64_t first, double p0, double dp,
                                               double q0, double dq, int steps) {
    const auto n = static_cast<std::int64_t>(axis.size());
    for (int s = 0; s <= steps; ++s) {
        const double t = static_cast<double>(s) / steps;
        const auto i = round_half_away(p0 + t * dp) - first;
        if (i >= 0 && i < n) widen(axis[static_cast<std::size_t>(i)], static_cast<float>(q0 + t * dq));
    }
}

// The same where the piece moves slowly along the axis: a sample's rounded
// value stays the same over long runs of samples, and as both coordinates
// only grow or only shrink along a piece, only the ends of a run can be the
// extremes across it.
[[gnu::always_inline]] inline void spread_by_runs(std::vector<Axis>& axis, std::int64_t first, double p0,
                                                  double dp, double q0, double dq, int steps) {
    const auto n = static_cast<std::int64_t>(axis.size());
    auto index = [&](int s) { return round_half_away(p0 + (static_cast<double>(s) / steps) * dp) - first; };
    auto value = [&](int s) { return static_cast<float>(q0 + (static_cast<double>(s) / steps) * dq); };
    for (int s = 0; s <= steps;) {
        const std::int64_t i = index(s);
        // The run's last sample: doubling steps past it, then halving back.
        int last = s, step = 1;
        while (last + step <= steps && index(last + step) == i) {
            last += step;
            step *= 2;
        }
        for (step /= 2; step > 0; step /= 2)
            if (last + step <= steps && index(last + step) == i) last += step;
        if (i >= 0 && i < n) {
            widen(axis[static_cast<std::size_t>(i)], value(s));
            widen(axis[static_cast<std::size_t>(i)], value(last));
        }
        s = last + 1;
    }
}

// The spline sampled every half cell along each of its pieces: a row's
// spread is the columns of the samples that round to it, and a column's the
// rows.
void spread_guide(std::vector<Axis>& rows, std::int64_t r0, std::vector<Axis>& cols, std::int64_t c0,
                  std::span<const CellPoint> guide) {
    for (std::size_t i = 0; i + 1 < guide.size() || (i == 0 && guide.size() == 1); ++i) {
        const CellPoint a = guide[i];
        const CellPoint b = i + 1 < guide.size() ? guide[i + 1] : a;
        const double dr = b.row - a.row, dc = b.col - a.col;
        const double len = std::max(std::abs(dr), std::abs(dc));
        const int steps = static_cast<int>(std::min(len * 2.0, 1e5)) + 1;
        // Runs pay where they are several samples long.
        if (std::abs(dr) * 8.0 < len) {
            spread_by_runs(rows, r0, a.row, dr, a.col, dc, steps);
            spread_each(cols, c0, a.col, dc, a.row, dr, steps);
        } else if (std::abs(dc) * 8.0 < len) {
            spread_by_runs(cols, c0, a.col, dc, a.row, dr, steps);
            spread_each(rows, r0, a.row, dr, a.col, dc, steps);
        } else {
            spread_each(rows, r0, a.row, dr, a.col, dc, steps);
            spread_each(cols, c0, a.col, dc, a.row, dr, steps);
        }
    }
}

// Per cell of distance from the spline, beyond a few cells: an empty row or
// column is as far as the cap.
[[gnu::always_inline]] inline float guide_cost(const Axis& row, const Axis& col) {
    const float fc = col.at, fr = row.at;
    // Outside a spread one of its two differences is positive, inside
    // neither (lo <= hi); without one, both are huge.
    auto outside = [](float below, float above) __attribute__((always_inline)) {
        const float d = below > above ? below : above;
        return d > 0.0f ? d : 0.0f;
    };
    const float dr = outside(row.lo - fc, fc - row.hi), dc = outside(col.lo - fr, fr - col.hi);
    const float near = dr < dc ? dr : dc;
    const float d = near < kGuideCap ? near : kGuideCap;
    return d > kGuideFree ? kGuide * (d - kGuideFree) : 0.0f;
}

// The estimate of what is left: steps and the bends still needed to enter
// the goal side (small whole numbers: exact in any order).
[[gnu::always_inline]] inline float estimate(const Axis& row, const Axis& col, int d) {
    return row.far + col.far + std::max(row.bends[d], col.bends[d]);
}

// ---- The bucket queue -----------------------------------------------------
// The open states by priority (the cost so far over the estimate's weight,
// plus the estimate): the lowest bucket first, the last state queued in it
// first. A state is expanded once: the estimate is overweighted anyway, and
// a second, cheaper way to it is not worth a second pass.
struct Queued {
    float h;  // the estimate of what is left
    float g;  // the cost so far when queued
    std::uint32_t state;
};

// Each bucket a stack of pool entries linked through `next`.
struct Pooled {
    Queued q;
    std::uint32_t next;
};

// What the queue keeps between searches: the buckets' heads, a bit per
// bucket saying it is not empty, and the pool.
struct BucketStore {
    CellMemory pool;  // pool_size entries, their pages taken as they are used
    std::size_t pool_size = 0;
    std::unique_ptr<std::uint32_t[]> heads;
    std::vector<std::uint64_t> full;
    std::vector<Queued> requeue;
    std::size_t used = 0;         // one past the highest bucket the last search queued into
    std::size_t heads_ready = 0;  // buckets whose heads have been set

    Pooled* entries() const { return static_cast<Pooled*>(pool.get()); }
    // Room for n entries, the first `kept` of them kept.
    void grow_pool(std::size_t n, std::size_t kept) {
        CellMemory more = CellMemory::allocate_sparse(n * sizeof(Pooled));
        if (!more) throw std::bad_alloc();
        if (kept > 0) std::memcpy(more.get(), pool.get(), kept * sizeof(Pooled));
        pool = std::move(more);
        pool_size = n;
    }
};

// One search's queue, on the store. It never checks the pool's room when it
// queues: the search reserves room for its moves ahead (see kRoomBetween).
class OpenQueue {
public:
    explicit OpenQueue(BucketStore& store);
    ~OpenQueue() { store_.used = used_; }
    OpenQueue(const OpenQueue&) = delete;
    OpenQueue& operator=(const OpenQueue&) = delete;

    // Room in the pool for n more entries.
    void reserve(std::size_t n) {
        if (pool_size_ - pooled_ + free_count_ >= n) return;
        pool_size_ = std::max({std::size_t{1024}, pool_size_ * 2, pooled_ + n});
        store_.grow_pool(pool_size_, pooled_);
        pool_ = store_.entries();
    }

    // `kFirst`: this may be the first state queued since the buckets were
    // last emptied (it sets where they start); never so in the search loop.
    template <bool kFirst>
    [[gnu::always_inline]] void push(float h, float g, std::uint32_t state);

    // Takes the lowest bucket's last entry into `top`; false when empty.
    [[gnu::always_inline]] bool pop(Queued& top);

    // Trusts the estimate kEscalate times more, up to kMaxWeight: the
    // entries that are still the cheapest way to their state (`cheapest`)
    // are queued again, every bucket from the lowest up, each in the order
    // it was filled. False when none is left.
    template <class Cheapest>
    bool escalate(Cheapest cheapest);

private:
    BucketStore& store_;
    std::uint32_t* heads_;
    std::uint64_t* full_;
    Pooled* pool_;
    std::size_t pool_size_;
    std::size_t pooled_ = 0;  // entries of the pool taken, from the first
    // The entries taken and popped since, linked through `next`: reused
    // before the pool grows, so that it holds what is queued at once
    // rather than all that was ever queued.
    std::uint32_t free_ = kNone;
    std::size_t free_count_ = 0;
    std::size_t used_ = 0;    // one past the highest bucket queued into
    std::size_t lowest_ = 0;
    float weight_ = kHeuristicWeight;
    float base_ = 0.0f;
    bool based_ = false;
};

OpenQueue::OpenQueue(BucketStore& store) : store_(store) {
    if (!store.heads) {
        store.heads = std::make_unique_for_overwrite<std::uint32_t[]>(kMaxBuckets);
        // One word more, with a bit always set: a scan for the lowest bucket
        // in use stops there when the queue is empty.
        store.full.assign(kMaxBuckets / 64 + 1, 0);
        store.full.back() = 1;
    }
    // Cleared up to the highest bucket the last search used (until this one
    // ends, that is unknown). An empty bucket's head is kNone, from the
    // first time a search reaches it.
    for (std::size_t w = 0; w < (store.used + 63) / 64; ++w) {
        for (std::uint64_t bits = store.full[w]; bits != 0; bits &= bits - 1)
            store.heads[w * 64 + static_cast<std::size_t>(std::countr_zero(bits))] = kNone;
        store.full[w] = 0;
    }
    store.used = kMaxBuckets;
    heads_ = store.heads.get();
    full_ = store.full.data();
    pool_ = store.entries();
    pool_size_ = store.pool_size;
}

template <bool kFirst>
inline void OpenQueue::push(float h, float g, std::uint32_t state) {
    // in units of the estimate: the range stays the same as the weight grows
    const float f = g / weight_ + h;
    if constexpr (kFirst) {
        if (!based_) {
            base_ = f - kBucketSlack;
            based_ = true;
        }
    }
    const float k = (f - base_) * kBucketsPerUnit;
    const std::size_t i = !(k > 0.0f) ? 0 : k >= static_cast<float>(kMaxBuckets - 1)
                                                ? kMaxBuckets - 1
                                                : static_cast<std::size_t>(static_cast<std::int64_t>(k));
    lowest_ = std::min(lowest_, i);
    std::uint64_t& word = full_[i / 64];
    const std::uint64_t bit = std::uint64_t{1} << (i % 64);
    std::uint32_t at;
    if (free_ != kNone) {
        at = free_;
        free_ = pool_[at].next;
        --free_count_;
    } else {
        at = static_cast<std::uint32_t>(pooled_++);
    }
    Pooled& e = pool_[at];
    e.q.h = h;
    e.q.g = g;
    e.q.state = state;
    if (i >= used_) {
        if (i >= store_.heads_ready) {
            std::fill(heads_ + store_.heads_ready, heads_ + i + 1, kNone);
            store_.heads_ready = i + 1;
        }
        used_ = i + 1;
    }
    e.next = heads_[i];
    heads_[i] = at;
    word |= bit;
}

inline bool OpenQueue::pop(Queued& top) {
    std::size_t w = lowest_ / 64;
    std::uint64_t bits = full_[w] & (~std::uint64_t{0} << (lowest_ % 64));
    while (bits == 0) bits = full_[++w];
    if (w == kMaxBuckets / 64) return false;
    lowest_ = w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
    const std::uint32_t at = heads_[lowest_];
    Pooled& entry = pool_[at];
    top = entry.q;
    heads_[lowest_] = entry.next;
    if (entry.next == kNone) full_[w] &= ~(std::uint64_t{1} << (lowest_ % 64));
    entry.next = free_;
    free_ = at;
    ++free_count_;
    return true;
}

template <class Cheapest>
bool OpenQueue::escalate(Cheapest cheapest) {
    // Trusted as far as it goes: nothing to sort again, only room to make
    // for the next expansions.
    if (weight_ >= kMaxWeight) {
        reserve(kRoomBetween);
        return true;
    }
    weight_ = std::min(weight_ * kEscalate, kMaxWeight);
    std::vector<Queued>& requeue = store_.requeue;
    requeue.clear();
    for (std::size_t w = lowest_ / 64; w < (used_ + 63) / 64; ++w) {
        for (std::uint64_t bits = full_[w]; bits != 0; bits &= bits - 1) {
            const std::size_t first = requeue.size();
            std::uint32_t& head = heads_[w * 64 + static_cast<std::size_t>(std::countr_zero(bits))];
            for (std::uint32_t e = head; e != kNone; e = pool_[e].next)
                if (cheapest(pool_[e].q)) requeue.push_back(pool_[e].q);
            head = kNone;
            std::reverse(requeue.begin() + static_cast<std::ptrdiff_t>(first), requeue.end());
        }
        full_[w] = 0;
    }
    pooled_ = 0;
    free_ = kNone;
    free_count_ = 0;
    used_ = 0;
    lowest_ = 0;
    based_ = false;
    reserve(requeue.size() + kRoomBetween);
    for (const Queued& q : requeue) push<true>(q.h, q.g, q.state);
    return !requeue.empty();
}

// ---- The states -----------------------------------------------------------
// A window cell's mark says which of its four states (one per direction of
// motion) the search has seen (bits 0-3) and closed (bits 4-7): a byte a
// cell, cleared over the window when a search starts. The costs and ways
// back of a seen cell's states are a block of their own, in the order cells
// were first seen; a cell's block number is only read once it is seen, so
// it is never cleared. A search sees a small part of its window, so only
// that part's blocks are written, and only their pages are ever touched.
// A state's way back is three bits: 0 for none (a start), else 1 + the
// direction of motion of the state before, whose cell is one step back
// along the state's own direction.
struct SlotBlock {
    float dist[4];
    std::uint16_t back;
};
// Its own type, not a character type: stores to marks need not be assumed
// to change everything else the search reads.
enum class Mark : std::uint8_t {};

}  // namespace

struct Router::Scratch {
    // Per window cell, their pages taken as they are written: a Mark, a
    // block number, and as many SlotBlocks, used from the first.
    CellMemory marks, block_of, blocks;
    std::size_t window_cells = 0;         // what marks, block_of and blocks hold
    BucketStore queue;
    std::vector<Axis> rows, cols;         // the estimate's tables
    std::vector<GridPos> side_starts, side_goals;  // a route's ends when the job names none
    std::vector<GridPos> turns;                    // a routed line's corners, while it is kept

    // Room for a window's states, with no cell marked.
    void clear_states(std::size_t cells) {
        if (window_cells < cells) {
            // Grown by doubling: windows grow a little at a time.
            const std::size_t n = std::max(cells, window_cells * 2);
            marks = {};  // (the old arrays go before the new come)
            block_of = {};
            blocks = {};
            marks = CellMemory::allocate_sparse(n);
            block_of = CellMemory::allocate_sparse(n * sizeof(std::uint32_t));
            blocks = CellMemory::allocate_sparse(n * sizeof(SlotBlock));
            if (!marks || !block_of || !blocks) throw std::bad_alloc();
            window_cells = n;
        }
        std::memset(marks.get(), 0, cells);
    }
    // Gives back the states' room and the queue's pool, which a search of
    // a large window leaves as large as it was.
    void release_states() {
        marks = {};
        block_of = {};
        blocks = {};
        window_cells = 0;
        queue.pool = {};
        queue.pool_size = 0;
    }
};

// The grid's cells; the scratch comes with the first search. (Defined here,
// where the scratch's type is complete.)
Router::Router(std::uint64_t width, std::uint64_t height) : width_(width), height_(height) {
    // Five bytes a cell: the nets first, where they are aligned, then the
    // moves and the flags.
    constexpr std::size_t kBytes = sizeof(std::uint32_t) + 1;
    std::size_t n = 0;
    if (__builtin_mul_overflow(width, height, &n) || n > SIZE_MAX / kBytes) throw std::bad_alloc();
    cells_ = CellMemory::allocate(n * kBytes);
    if (!cells_) throw std::bad_alloc();
    auto* base = static_cast<std::uint8_t*>(cells_.get());
    net_ = reinterpret_cast<std::uint32_t*>(base);
    cell_ = base + n * sizeof(std::uint32_t);
}

Router::Router(Router&&) noexcept = default;
Router& Router::operator=(Router&&) noexcept = default;
Router::~Router() = default;

// ---- The search loop and its moves ----------------------------------------
class Router::Search {
public:
    // `patient`: a budget as large as the window, not as its sides.
    Search(Router& router, const RouteJob& job, const Ends& ends, const Window& win, bool patient);

    // The goal state the search reached, if any.
    std::optional<std::size_t> run();
    // The cells from the start to the goal state, by the ways back.
    std::vector<GridPos> path(std::size_t goal) const;

private:
    // What the moves out of an expanded state read of its cell.
    struct Here {
        std::size_t state;
        std::uint32_t cell;
        int d;                      // the direction of motion
        std::int64_t wr, wc, r, c;  // in the window and on the canvas
        std::size_t k;              // on the canvas
        float g;
        std::uint8_t flags;  // of the lines through it
        bool own;            // no other net's line there
        bool can_turn;
        bool own_lines;      // lines of this net there
    };

    std::uint32_t marks_of(std::size_t cell) const { return static_cast<std::uint32_t>(marks_[cell]); }
    SlotBlock& block(std::size_t cell) const { return blocks_[block_of_[cell]]; }
    float dist(std::size_t state) const { return block(state / 4).dist[state % 4]; }
    // The direction of motion of the state before, or -1 for a start.
    int came_from(std::size_t state) const {
        return static_cast<int>((block(state / 4).back >> (3 * (state % 4))) & 7u) - 1;
    }
    // Offers `state` (whose cell has marks `bits`) at cost g, reached from
    // a state moving in direction `from` (-1: none, a start): kept and
    // queued if it is new or cheaper than before. (A closed state is never
    // offered again.)
    template <bool kFirst>
    [[gnu::always_inline]] void offer(std::size_t state, std::uint32_t bits, float g, std::int32_t from, float h);
    // The moves out of an expanded state, in a fixed order, each one written
    // out for the direction it comes from and the one it goes, and for an
    // open cell (no line, a turn allowed).
    template <bool kOpen>
    [[gnu::always_inline]] void expand(const Here& h);
    template <int d1, bool kOpen>
    [[gnu::always_inline]] void moves(const Here& h);
    template <int d1, int d2, bool kOpen>
    [[gnu::always_inline]] void move(const Here& h);
    bool is_goal(std::int64_t r, std::int64_t c) const {
        return job_.to_cells.empty() || std::find(ends_.goals.begin(), ends_.goals.end(), GridPos{r, c}) != ends_.goals.end();
    }
    // What an attachment away from the spline's, or beside another net's, costs.
    [[gnu::always_inline]] float attach_cost(GridPos p, CellPoint want, Side side) const;
    // Whether a line may start or end at p.
    [[gnu::always_inline]] bool usable_end(GridPos p) const;
    // Whether the net stays a tree when the line steps from h in direction
    // d onto a cell of its net (`onto_own`) or not: it joins the net only
    // from its shared end, or on the way to it, and then keeps to the net's
    // links; it leaves the net only on the way from its shared end.
    [[gnu::always_inline]] bool keeps_tree(const Here& h, int d, bool onto_own) const {
        if (onto_own) {
            if (h.own_lines) return (h.flags & kFlag[d]) != 0;
            return job_.shared == SharedEnd::To;
        }
        return !h.own_lines || job_.shared != SharedEnd::To;
    }

    Router& grid_;
    const RouteJob& job_;
    const Ends& ends_;
    const Window win_;
    const Axis* rows_;
    const Axis* cols_;
    Mark* marks_;
    std::uint32_t* block_of_;
    SlotBlock* blocks_;
    std::uint32_t blocks_used_ = 0;
    OpenQueue open_;
    std::ptrdiff_t cell_step_[4];  // a step by direction on the canvas
    std::ptrdiff_t win_step_[4];   // and in the window
    std::uint32_t net1_;           // the job's net + 1, as cells keep it
    std::int64_t budget_;          // expansions left
};

Router::Search::Search(Router& router, const RouteJob& job, const Ends& ends, const Window& win, bool patient)
    : grid_(router), job_(job), ends_(ends), win_(win), open_(router.scratch_->queue),
      net1_(static_cast<std::uint32_t>(job.net + 1)),
      budget_(patient ? 4 * win.h * win.w : kBudget + kBudgetPerSide * (win.h + win.w)) {
    Scratch& s = *router.scratch_;
    const BendPatterns bends = bend_patterns(ends.entry_dir);
    const bool guided = !job.guide.empty();
    fill_axis(s.rows, win.r0, win.h, ends.gr0, ends.gr1, bends.entry_vertical, guided, bends);
    fill_axis(s.cols, win.c0, win.w, ends.gc0, ends.gc1, !bends.entry_vertical, guided, bends);
    spread_guide(s.rows, win.r0, s.cols, win.c0, job.guide);
    rows_ = s.rows.data();
    cols_ = s.cols.data();
    s.clear_states(static_cast<std::size_t>(win.h * win.w));
    marks_ = static_cast<Mark*>(s.marks.get());
    block_of_ = static_cast<std::uint32_t*>(s.block_of.get());
    blocks_ = static_cast<SlotBlock*>(s.blocks.get());
    const auto stride = static_cast<std::ptrdiff_t>(router.width_);
    const auto win_w = static_cast<std::ptrdiff_t>(win.w);
    const std::ptrdiff_t cell_step[4] = {-stride, stride, -1, 1}, win_step[4] = {-win_w, win_w, -1, 1};
    std::copy_n(cell_step, 4, cell_step_);
    std::copy_n(win_step, 4, win_step_);
}

inline float Router::Search::attach_cost(GridPos p, CellPoint want, Side side) const {
    float cost = 0;
    if (!job_.guide.empty()) {
        const bool along_row = side == Side::Top || side == Side::Bottom;
        cost += kAttach * static_cast<float>(std::abs(along_row ? static_cast<double>(p.col) - want.col
                                                                : static_cast<double>(p.row) - want.row));
    }
    const std::int64_t dr = (side == Side::Top || side == Side::Bottom) ? 0 : 1;
    const std::int64_t dc = 1 - dr;
    for (const std::int64_t s : {-1, 1}) {
        const std::int32_t other = grid_.net_at(p.row + s * dr, p.col + s * dc);
        if (other != -1 && other != job_.net) cost += kCrowd;
    }
    return cost;
}

inline bool Router::Search::usable_end(GridPos p) const {
    if (!grid_.inside(p.row, p.col)) return false;
    const std::size_t k = grid_.at(p.row, p.col);
    if (grid_.crossed(k)) return false;
    return grid_.net_of(k) == -1 || grid_.net_of(k) == job_.net;
}

template <bool kFirst>
inline void Router::Search::offer(std::size_t state, std::uint32_t bits, float g, std::int32_t from, float h) {
    const std::size_t cell = state / 4;
    const std::uint32_t seen = 1u << (state % 4);
    std::uint32_t b;
    if ((bits & 0xFu) == 0) {
        b = blocks_used_++;
        block_of_[cell] = b;
    } else {
        b = block_of_[cell];
    }
    SlotBlock& s = blocks_[b];
    const unsigned k = state % 4;
    if ((bits & seen) && s.dist[k] <= g) return;
    s.dist[k] = g;
    s.back = static_cast<std::uint16_t>((s.back & ~(7u << (3 * k))) | (static_cast<unsigned>(from + 1) << (3 * k)));
    marks_[cell] = static_cast<Mark>(bits | seen);
    open_.push<kFirst>(h, g, static_cast<std::uint32_t>(state));
}

std::optional<std::size_t> Router::Search::run() {
    open_.reserve(ends_.starts.size() + kRoomBetween);
    for (const GridPos& s : ends_.starts) {
        if (!win_.contains(s.row, s.col) || !usable_end(s)) continue;
        const std::size_t state = win_.cell(s.row, s.col) * 4 + static_cast<std::size_t>(ends_.exit_dir);
        offer<true>(state, marks_of(state / 4), attach_cost(s, ends_.g_start, job_.from_side), -1,
                    estimate(rows_[s.row - win_.r0], cols_[s.col - win_.c0], ends_.exit_dir));
    }
    const auto width32 = static_cast<std::uint32_t>(win_.w);
    std::int64_t patience = kPatience;  // expansions until the estimate is trusted more
    for (;;) {
        if (patience == 0) {
            patience = kPatience;
            if (!open_.escalate([&](const Queued& q) { return q.g <= dist(q.state) + 1e-4f; })) break;
        }
        Queued top;
        if (!open_.pop(top) || --budget_ < 0) break;
        --patience;
        const std::size_t state = top.state;
        const std::uint32_t cell = top.state / 4;  // the canvas keeps states within 32 bits
        const int d = static_cast<int>(state % 4);
        const std::uint32_t cell_marks = marks_of(cell);
        // A state queued again was queued cheaper, so into a bucket no
        // higher, and later: that entry comes out first and closes it.
        if (cell_marks & (16u << d)) continue;
        const auto wr = static_cast<std::int64_t>(cell / width32), wc = static_cast<std::int64_t>(cell % width32);
        const std::int64_t r = win_.r0 + wr, c = win_.c0 + wc;
        marks_[cell] = static_cast<Mark>(cell_marks | (16u << d));
        if (d == ends_.entry_dir && rows_[wr].far == 0 && cols_[wc].far == 0 && is_goal(r, c) &&
            came_from(state) != -1)
            return state;
        const std::size_t k = grid_.at(r, c);
        const std::uint32_t word = grid_.net_[k];
        const std::uint8_t byte = grid_.cell_[k];
        const std::uint32_t here = word & kNetBits;  // nets here are kept + 1: 0 is none
        auto flags = static_cast<std::uint8_t>(byte >> 4);
        bool own_lines = flags != 0 && here == net1_;
        if ((word & kCrossed) && here != net1_ && grid_.cross_of(k) == job_.net) {
            flags ^= 0xFu;  // the net's own line, crossing another's
            own_lines = true;
        }
        const Here h{state, cell, d, wr, wc, r, c, k, top.g, flags, here == 0 || here == net1_,
                     (grid_.perm(k) & kTurn) && !grid_.crossed(k),
                     // A line never crosses its own net: a four-way cell reads as a crossing.
                     own_lines};
        // Most cells a search passes have no line and allow a turn: their
        // moves need none of the checks of the others.
        const bool open = (word & (kNetBits | kCrossed)) == 0 && (byte & (0xF0u | kTurn)) == 0;
        if (open)
            expand<true>(h);
        else
            expand<false>(h);
    }
    return std::nullopt;
}

template <bool kOpen>
inline void Router::Search::expand(const Here& h) {
    switch (h.d) {
    case 0: moves<0, kOpen>(h); break;
    case 1: moves<1, kOpen>(h); break;
    case 2: moves<2, kOpen>(h); break;
    default: moves<3, kOpen>(h); break;
    }
}

template <int d1, bool kOpen>
inline void Router::Search::moves(const Here& h) {
    move<d1, 0, kOpen>(h);
    move<d1, 1, kOpen>(h);
    move<d1, 2, kOpen>(h);
    move<d1, 3, kOpen>(h);
}

// One move, from a state moving in direction d1 to the next cell in
// direction d2: what it costs, and whether it is allowed at all.
template <int d1, int d2, bool kOpen>
inline void Router::Search::move(const Here& h) {
    if constexpr (d2 == kOpposite[d1]) return;
    if constexpr (!kOpen) {
        if (h.own_lines && (h.flags | kFlag[kOpposite[d1]] | kFlag[d2]) == 0xF) return;
    }
    float cost = 0;
    if constexpr (d2 != d1) {
        if constexpr (!kOpen) {
            if (!h.can_turn || !h.own) return;
        }
        cost += kBend;
    }
    const std::int64_t nwr = h.wr + kDr[d2], nwc = h.wc + kDc[d2];
    if constexpr (d2 == 0) if (nwr < 0) return;
    if constexpr (d2 == 1) if (nwr >= win_.h) return;
    if constexpr (d2 == 2) if (nwc < 0) return;
    if constexpr (d2 == 3) if (nwc >= win_.w) return;
    const std::size_t ncell = h.cell + static_cast<std::size_t>(win_step_[d2]);
    const std::uint32_t nbits = marks_of(ncell);
    if (nbits & (16u << d2)) return;  // would not be queued again whatever it cost
    const std::size_t nstate = ncell * 4 + static_cast<std::size_t>(d2);
    const std::int64_t nr = h.r + kDr[d2], nc = h.c + kDc[d2];
    const Axis& row = rows_[nwr];
    const Axis& col = cols_[nwc];
    const std::size_t nk = h.k + static_cast<std::size_t>(cell_step_[d2]);
    if (row.far == 0 && col.far == 0 && is_goal(nr, nc)) {
        if (d2 != ends_.entry_dir || !usable_end({nr, nc})) return;
        if (!keeps_tree(h, d2, (grid_.net_[nk] & kNetBits) == net1_)) return;
        offer<false>(nstate, nbits, h.g + cost + kStep + attach_cost({nr, nc}, ends_.g_end, job_.to_side),
                     h.d, 0.0f);
        return;
    }
    constexpr bool across_rows = d2 >= 2;
    if (!(grid_.perm(nk) & (across_rows ? kH : kV))) return;
    const std::uint32_t there = grid_.net_[nk];
    const std::uint32_t other = there & kNetBits;
    if (other == 0) {
        if constexpr (!kOpen) {
            if (!keeps_tree(h, d2, false)) return;
        }
        cost += kStep;
    } else if (other == net1_) {
        if (!keeps_tree(h, d2, true)) return;
        cost += kShared;
    } else {
        const std::uint8_t across = across_rows ? (kUp | kDown) : (kLeft | kRight);
        if (grid_.flags(nk) != across) return;
        if (grid_.crossed(nk)) {
            // Along the line by which the net already crosses there.
            if (grid_.cross_of(nk) != job_.net || !keeps_tree(h, d2, true)) return;
            cost += kShared;
        } else {
            if constexpr (!kOpen) {
                if (!keeps_tree(h, d2, false)) return;
            }
            cost += kStep + kCross;
        }
    }
    // Keep a blank beside other lines running the same way. (A cell with
    // line flags always has a net.)
    constexpr std::uint8_t along = across_rows ? (kLeft | kRight) : (kUp | kDown);
    auto beside = [&](std::size_t bk) __attribute__((always_inline)) {
        if ((grid_.flags(bk) & along) && (grid_.net_[bk] & kNetBits) != net1_) cost += kBeside;
    };
    if constexpr (across_rows) {
        if (there & kAcrossBeside) {
            if (nr > 0) beside(nk - static_cast<std::size_t>(cell_step_[1]));
            if (nr + 1 < static_cast<std::int64_t>(grid_.height_)) beside(nk + static_cast<std::size_t>(cell_step_[1]));
        }
    } else if (there & kAlongBeside) {
        if (nc > 0) beside(nk - 1);
        if (nc + 1 < static_cast<std::int64_t>(grid_.width_)) beside(nk + 1);
    }
    cost += guide_cost(row, col);
    offer<false>(nstate, nbits, h.g + cost, h.d, estimate(row, col, d2));
}

// ---- The path rebuilt -----------------------------------------------------
std::vector<GridPos> Router::Search::path(std::size_t goal) const {
    std::vector<GridPos> cells;
    for (std::size_t s = goal;;) {
        const std::size_t cell = s / 4;
        cells.push_back({win_.r0 + static_cast<std::int64_t>(cell) / win_.w,
                         win_.c0 + static_cast<std::int64_t>(cell) % win_.w});
        const int before = came_from(s);
        if (before < 0) break;
        s = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(cell) - win_step_[s % 4]) * 4 +
            static_cast<std::size_t>(before);
    }
    std::reverse(cells.begin(), cells.end());
    return cells;
}

// ---------------------------------------------------------------------------
// A route: the simple path where there is one, else a search in a window
// round both ends, then in a wider one.
std::optional<Route> Router::route(const RouteJob& job, std::span<const CellRect> boxes, Reach reach) {
    if (job.from >= boxes.size() || job.to >= boxes.size()) return std::nullopt;
    const CellRect& src = boxes[job.from];
    const CellRect& dst = boxes[job.to];
    if (!scratch_) scratch_ = std::make_unique<Scratch>();
    Scratch& s = *scratch_;
    if (job.from_cells.empty()) side_cells_into(s.side_starts, src, job.from_side);
    if (job.to_cells.empty()) side_cells_into(s.side_goals, dst, job.to_side);
    const std::vector<GridPos>& starts = job.from_cells.empty() ? s.side_starts : job.from_cells;
    const std::vector<GridPos>& goals = job.to_cells.empty() ? s.side_goals : job.to_cells;
    if (starts.empty() || goals.empty()) return std::nullopt;
    if (auto simple = simple_path(job, starts, goals)) {
        turns_into(s.turns, *simple);
        commit(s.turns, job.from_side, job.to_side, job.net);
        return Route{std::move(*simple)};
    }
    const Ends ends = ends_of(job, starts, goals);
    // A search ends only on a goal in its window that the line may end on
    // (see Search::usable_end): with none there, as at a port its net's
    // other lines or another net's have taken, it would spend its whole
    // budget in vain.
    auto may_end = [&](const Window& win) {
        return std::any_of(goals.begin(), goals.end(),
                           [&](GridPos g) { return win.contains(g.row, g.col) && !taken(g, job.net); });
    };
    auto found = [&](const Window& win, bool patient) -> std::optional<Route> {
        if (win.h <= 0 || win.w <= 0 || !may_end(win)) return std::nullopt;
        std::optional<Route> out;
        {
            Search search(*this, job, ends, win, patient);
            if (const std::optional<std::size_t> goal = search.run()) out = Route{search.path(*goal)};
        }
        // The next search seldom needs as much.
        if (static_cast<double>(win.h) * static_cast<double>(win.w) > kWholeCells) s.release_states();
        if (out) {
            turns_into(s.turns, out->cells);
            commit(s.turns, job.from_side, job.to_side, job.net);
        }
        return out;
    };
    const bool large = static_cast<double>(width_) * static_cast<double>(height_) > kWholeCells;
    if (reach == Reach::Near) {
        bool whole = false;
        const Window near = search_window(src, dst, job.guide, 0, width_, height_, whole);
        if (auto out = found(near, false)) return out;
        if (whole) return std::nullopt;
        const Window wider = search_window(src, dst, job.guide, 1, width_, height_, whole);
        // On a large canvas, a wider window hardly larger than the first (a
        // long line's) would spend a budget as small on the same cells: the
        // patient search does better.
        if (large && wider.h * wider.w < 2 * near.h * near.w) return std::nullopt;
        return found(wider, false);
    }
    // The whole canvas, patiently; a large one in windows round the ends
    // and the spline whose margin grows fourfold, so that a way found near
    // costs no search of the whole, nor its scratch.
    const auto rows = static_cast<std::int64_t>(height_), cols = static_cast<std::int64_t>(width_);
    for (std::int64_t margin = 40;; margin *= 4) {
        const Window win = large ? window_round(src, dst, job.guide, margin, width_, height_) : Window{0, 0, rows, cols};
        if (auto out = found(win, true)) return out;
        if (win.h == rows && win.w == cols) return std::nullopt;
    }
}

bool Router::place_corners(const RouteJob& job, std::span<const CellRect> boxes, std::span<const GridPos> corners) {
    if (job.from >= boxes.size() || job.to >= boxes.size() || corners.empty()) return false;
    // The ends beside their boxes' sides, on the cells the job names, if any.
    auto beside = [](const CellRect& box, Side side, const std::vector<GridPos>& named, GridPos p) {
        if (!named.empty()) return std::find(named.begin(), named.end(), p) != named.end();
        const auto r0 = static_cast<std::int64_t>(box.row), c0 = static_cast<std::int64_t>(box.col);
        const auto r1 = r0 + static_cast<std::int64_t>(box.height) - 1, c1 = c0 + static_cast<std::int64_t>(box.width) - 1;
        switch (side) {
        case Side::Top: return p.row == r0 - 1 && p.col > c0 && p.col < c1;
        case Side::Bottom: return p.row == r1 + 1 && p.col > c0 && p.col < c1;
        case Side::Left: return p.col == c0 - 1 && p.row > r0 && p.row < r1;
        case Side::Right: return p.col == c1 + 1 && p.row > r0 && p.row < r1;
        }
        return false;
    };
    if (!beside(boxes[job.from], job.from_side, job.from_cells, corners.front()) ||
        !beside(boxes[job.to], job.to_side, job.to_cells, corners.back()) || !path_free(corners, job, true))
        return false;
    commit(corners, job.from_side, job.to_side, job.net);
    return true;
}

bool Router::place(const RouteJob& job, std::span<const CellRect> boxes, const std::vector<GridPos>& cells) {
    for (std::size_t i = 1; i < cells.size(); ++i)
        if (std::abs(cells[i].row - cells[i - 1].row) + std::abs(cells[i].col - cells[i - 1].col) != 1) return false;
    return place_corners(job, boxes, turns_of(cells));
}

bool Router::place(const RouteJob& job, std::span<const CellRect> boxes, const Polyline& line) {
    return place_corners(job, boxes, line.corners());
}

void Router::release_scratch() { scratch_.reset(); }

void Router::keep(const RouteJob& job, const Polyline& line) {
    commit(line.corners(), job.from_side, job.to_side, job.net);
}

bool Router::straight_across(std::int64_t index, bool row) const {
    const auto n = static_cast<std::int64_t>(row ? width_ : height_);
    if (index < 0 || index >= static_cast<std::int64_t>(row ? height_ : width_)) return false;
    const std::uint8_t across = row ? (kUp | kDown) : (kLeft | kRight);
    for (std::int64_t i = 0; i < n; ++i) {
        const std::size_t k = row ? at(index, i) : at(i, index);
        if (crossed(k) || (flags(k) != 0 && flags(k) != across)) return false;
    }
    return true;
}

bool Router::open_straight(GridPos p, bool along_row) const {
    return inside(p.row, p.col) && (perm(at(p.row, p.col)) & (along_row ? kH : kV)) != 0;
}

bool Router::open_turn(GridPos p) const {
    return inside(p.row, p.col) && (perm(at(p.row, p.col)) & kTurn) != 0;
}

bool Router::open_between(GridPos a, GridPos b) const {
    const std::int64_t dr = (b.row > a.row) - (b.row < a.row), dc = (b.col > a.col) - (b.col < a.col);
    const std::int64_t between = std::max(std::abs(b.row - a.row), std::abs(b.col - a.col)) - 1;
    if (between <= 0) return true;
    const GridPos first{a.row + dr, a.col + dc}, last{b.row - dr, b.col - dc};
    if (!inside(first.row, first.col) || !inside(last.row, last.col)) return false;
    // A set bit of a cell's byte closes that move (see perm).
    const std::uint8_t closed = dr == 0 ? kH : kV;
    const std::uint8_t* p = cell_ + at(first.row, first.col);
    const std::ptrdiff_t step = dr * static_cast<std::ptrdiff_t>(width_) + dc;
    std::uint8_t any = 0;
    for (std::int64_t i = 0; i < between; ++i, p += step) any |= *p;
    return (any & closed) == 0;
}

std::vector<GridPos> Router::obstacles_between(std::int64_t first, std::int64_t last, bool rows, std::int64_t from,
                                               std::int64_t to) const {
    std::vector<GridPos> out;
    const auto height = static_cast<std::int64_t>(height_), width = static_cast<std::int64_t>(width_);
    const std::int64_t r0 = std::max<std::int64_t>(rows ? first : from, 0);
    const std::int64_t r1 = std::min(rows ? last : to, height - 1);
    const std::int64_t c0 = std::max<std::int64_t>(rows ? from : first, 0);
    const std::int64_t c1 = std::min(rows ? to : last, width - 1);
    for (std::int64_t r = r0; r <= r1; ++r) {
        const std::uint8_t* const row = cell_ + at(r, 0);
        for (std::int64_t c = c0; c <= c1; ++c)
            if (row[c] & 0xFu) out.push_back({r, c});
    }
    return out;
}

}  // namespace kresto
