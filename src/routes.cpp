#include "routes.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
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
constexpr float kOverlap = 50.0f;    // relaxed: a step over another net's line
// The estimate of what is left is overweighted: a search that prefers to go
// on over one that widens. After every kPatience expansions without reaching
// the goal it is trusted kEscalate times more, so that a line that must go a
// long way round costs a bounded search rather than a flood of its window.
constexpr float kHeuristicWeight = 3.0f;
constexpr std::int64_t kPatience = 400;
constexpr float kEscalate = 2.0f;
constexpr float kMaxWeight = 1000.0f;
constexpr float kBucketsPerUnit = 8.0f;
constexpr float kBucketSlack = 64.0f;  // room below the first priority
constexpr std::size_t kMaxBuckets = std::size_t{1} << 16;
constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

int dir_of(Side s) {
    switch (s) {
    case Side::Top: return 0;
    case Side::Bottom: return 1;
    case Side::Left: return 2;
    case Side::Right: return 3;
    }
    return 1;
}

struct Window {
    std::int64_t r0 = 0, c0 = 0, h = 0, w = 0;
    bool contains(std::int64_t r, std::int64_t c) const {
        return r >= r0 && c >= c0 && r < r0 + h && c < c0 + w;
    }
    std::size_t cell(std::int64_t r, std::int64_t c) const {
        return static_cast<std::size_t>((r - r0) * w + (c - c0));
    }
};

// std::llround without the library call, for the small values of a canvas.
// The part cut off by truncation is exact, and has v's sign.
std::int64_t round_half_away(double v) {
    auto i = static_cast<std::int64_t>(v);
    const double cut = v - static_cast<double>(i);
    i += cut >= 0.5;
    i -= cut <= -0.5;
    return i;
}

// The line flag of the step from a to b, a neighbouring cell (right when
// they are one).
std::uint8_t toward(GridPos a, GridPos b) {
    return b.row < a.row ? kUp : b.row > a.row ? kDown : b.col < a.col ? kLeft : kRight;
}

}  // namespace

GridPos side_step(Side side) {
    const int d = dir_of(side);
    return {kDr[d], kDc[d]};
}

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

void Router::commit(const std::vector<GridPos>& cells, Side from_side, Side to_side,
                    std::int32_t net) {
    // Copies the byte stores below cannot be taken to change.
    std::uint32_t* const nets = net_;
    std::uint8_t* const bytes = cell_;
    const std::uint64_t width = width_, height = height_;
    const auto net1 = static_cast<std::uint32_t>(net + 1);
    // A cell's new line directions, and what its neighbours must know of them.
    auto add_flags = [&](std::uint64_t r, std::uint64_t c, std::size_t k, std::uint8_t f) {
        bytes[k] = static_cast<std::uint8_t>(bytes[k] | (f << 4));
        if (f & (kLeft | kRight)) {
            if (r > 0) nets[k - width] |= kAcrossBeside;
            if (r + 1 < height) nets[k + width] |= kAcrossBeside;
        }
        if (f & (kUp | kDown)) {
            if (c > 0) nets[k - 1] |= kAlongBeside;
            if (c + 1 < width) nets[k + 1] |= kAlongBeside;
        }
    };
    const std::size_t n = cells.size();
    // Toward the cell before: for the first, the side the line leaves.
    std::uint8_t back = kFlag[kOpposite[dir_of(from_side)]];
    for (std::size_t i = 0; i < n; ++i) {
        const GridPos p = cells[i];
        std::uint8_t f = back;
        if (i + 1 < n) {
            const GridPos q = cells[i + 1];
            const std::uint8_t ahead = toward(p, q);
            f |= ahead;
            // Seen from the next cell, the other way (up and down swapped,
            // left and right), unless the two are one.
            back = p == q ? std::uint8_t{kRight}
                          : static_cast<std::uint8_t>(((ahead & (kUp | kLeft)) << 1) | ((ahead & (kDown | kRight)) >> 1));
        } else {
            f |= kFlag[kOpposite[dir_of(to_side)]];
        }
        if (p.row < 0 || p.col < 0) continue;
        const auto r = static_cast<std::uint64_t>(p.row), c = static_cast<std::uint64_t>(p.col);
        if (r >= height || c >= width) continue;
        const std::size_t k = r * width + c;
        const std::uint32_t v = nets[k];
        const std::uint32_t there = v & kNetBits;
        if (there == 0 || there == net1) {
            nets[k] = (v & ~kNetBits) | net1;
            add_flags(r, c, k, f);
            continue;
        }
        const auto lines = static_cast<std::uint8_t>(bytes[k] >> 4);
        if (!(v & kCrossed) && ((f == (kUp | kDown) && lines == (kLeft | kRight)) ||
                                (f == (kLeft | kRight) && lines == (kUp | kDown)))) {
            nets[k] = v | kCrossed;
            crossings_[k] = net;
        } else {
            add_flags(r, c, k, f);  // an overlap, only when routing was relaxed
        }
    }
}

bool Router::path_free(const std::vector<GridPos>& cells, std::int32_t net) const {
    const auto net1 = static_cast<std::uint32_t>(net + 1);
    const std::size_t n = cells.size();
    for (std::size_t i = 0; i < n; ++i) {
        const GridPos p = cells[i];
        if (!inside(p.row, p.col)) return false;
        const std::size_t k = at(p.row, p.col);
        const std::uint32_t v = net_[k];
        const std::uint32_t there = v & kNetBits;
        if ((v & kCrossed) || (there != 0 && there != net1)) return false;
        const std::uint8_t byte = cell_[k];
        if (byte >> 4) {
            auto f = static_cast<std::uint8_t>(byte >> 4);
            if (i > 0) f |= toward(p, cells[i - 1]);
            if (i + 1 < n) f |= toward(p, cells[i + 1]);
            if (f == 0xF) return false;  // a four-way cell reads as a crossing
        }
        if (i == 0 || i + 1 == n) continue;  // the attachments: checked by the caller
        const bool in_h = cells[i - 1].row == p.row, out_h = cells[i + 1].row == p.row;
        // (The moves a cell allows are stored flipped.)
        const std::uint8_t blocked = in_h != out_h ? kTurn : in_h ? kH : kV;
        if (byte & blocked) return false;
    }
    return true;
}

std::optional<std::vector<GridPos>> Router::simple_path(const RouteJob& job,
                                                        const std::vector<GridPos>& starts,
                                                        const std::vector<GridPos>& goals) {
    const int d = dir_of(job.from_side);
    if (kOpposite[dir_of(job.to_side)] != d || job.from == job.to) return std::nullopt;
    const bool vertical = d < 2;  // the line runs along rows' direction: up or down
    const std::int64_t sign = (d == 1 || d == 3) ? 1 : -1;
    auto along = [&](GridPos p) { return vertical ? p.row : p.col; };
    auto across = [&](GridPos p) { return vertical ? p.col : p.row; };
    auto make = [&](std::int64_t m, std::int64_t x) { return vertical ? GridPos{m, x} : GridPos{x, m}; };
    const std::int64_t m0 = along(starts.front()), m1 = along(goals.front());
    if ((m1 - m0) * sign < 0) return std::nullopt;
    auto want = [&](const CellPoint& p) { return vertical ? p.col : p.row; };
    const double ws = job.guide.empty() ? static_cast<double>(across(starts[starts.size() / 2])) : want(job.guide.front());
    const double we = job.guide.empty() ? static_cast<double>(across(goals[goals.size() / 2])) : want(job.guide.back());
    auto nearest = [&](const std::vector<GridPos>& cells, double target, GridPos& out) {
        double best = 1e300;
        bool any = false;
        for (const GridPos& p : cells) {
            const std::size_t k = at(p.row, p.col);
            if (!inside(p.row, p.col) || crossed(k) || (net_of(k) != -1 && net_of(k) != job.net)) continue;
            const double off = std::abs(static_cast<double>(across(p)) - target);
            if (!(off < best)) continue;  // no nearer, crowded or not
            // keep a blank between attachments of different nets
            bool crowded = false;
            for (const std::int64_t s2 : {-1, 1}) {
                const GridPos q = vertical ? GridPos{p.row, p.col + s2} : GridPos{p.row + s2, p.col};
                const std::int32_t other = net_at(q.row, q.col);
                crowded = crowded || (other != -1 && other != job.net);
            }
            const double dist = off + (crowded ? 1e6 : 0);
            if (dist < best) {
                best = dist;
                out = p;
                any = true;
            }
        }
        return any && best < 1e6;
    };
    std::vector<GridPos> path;
    auto line = [&](GridPos a, std::int64_t m_end) {  // from a along the main axis to m_end
        const std::int64_t x = across(a), m = along(a);
        const auto n = static_cast<std::size_t>((m_end - m) * sign) + 1;
        const std::size_t first = path.size();
        path.resize(first + n);
        GridPos* const out = path.data() + first;
        for (std::size_t i = 0; i < n; ++i) {
            const std::int64_t mi = m + sign * static_cast<std::int64_t>(i);
            out[i] = vertical ? GridPos{mi, x} : GridPos{x, mi};
        }
    };
    // Straight, where the two sides face each other.
    const std::int64_t lo = std::max(std::min(across(starts.front()), across(starts.back())),
                                     std::min(across(goals.front()), across(goals.back())));
    const std::int64_t hi = std::min(std::max(across(starts.front()), across(starts.back())),
                                     std::max(across(goals.front()), across(goals.back())));
    if (lo <= hi) {
        const auto mid = static_cast<std::int64_t>(std::llround(std::clamp((ws + we) / 2, static_cast<double>(lo),
                                                                           static_cast<double>(hi))));
        for (std::int64_t k = 0; k <= hi - lo; ++k) {
            for (const std::int64_t x : {mid - k, mid + k}) {
                if (x < lo || x > hi || (k == 0 && x != mid - k)) continue;
                path.clear();
                line(make(m0, x), m1);
                const GridPos s = path.front(), g = path.back();
                if (std::find(starts.begin(), starts.end(), s) == starts.end() ||
                    std::find(goals.begin(), goals.end(), g) == goals.end())
                    continue;
                bool crowd = false;
                for (const std::int64_t s2 : {-1, 1}) {
                    for (const GridPos q : {s, g}) {
                        const GridPos r = vertical ? GridPos{q.row, q.col + s2} : GridPos{q.row + s2, q.col};
                        const std::int32_t other = net_at(r.row, r.col);
                        crowd = crowd || (other != -1 && other != job.net);
                    }
                }
                if (!crowd && path_free(path, job.net)) return path;
            }
            if (k >= 2) break;  // only near the middle; further off, the search does better
        }
    }
    // One jog in between.
    GridPos s, g;
    if (!nearest(starts, ws, s) || !nearest(goals, we, g)) return std::nullopt;
    if ((m1 - m0) * sign < 2 || across(s) == across(g)) return std::nullopt;
    const std::int64_t span = (m1 - m0) * sign;
    // Where the two legs run into another line: a jog beyond the first leg's
    // obstacle, or before the last leg's, cannot be free.
    auto blocked = [&](GridPos p) {
        if (!inside(p.row, p.col)) return true;
        const std::size_t k = at(p.row, p.col);
        return crossed(k) || (net_of(k) != -1 && net_of(k) != job.net);
    };
    std::int64_t first_blocked = span + 1, last_blocked = -1;
    for (std::int64_t t = 0; t <= span && first_blocked > span; ++t)
        if (blocked(make(m0 + sign * t, across(s)))) first_blocked = t;
    for (std::int64_t t = span; t >= 0 && last_blocked < 0; --t)
        if (blocked(make(m0 + sign * t, across(g)))) last_blocked = t;
    // Nor past a cell of the first leg's middle that a line may not pass
    // straight, or before one of the last leg's.
    const std::uint8_t straight = vertical ? kV : kH;
    auto stops = [&](GridPos p) { return inside(p.row, p.col) && !(perm(at(p.row, p.col)) & straight); };
    std::int64_t first_stop = span + 1, last_stop = -1;
    for (std::int64_t t = 1; t < span && first_stop > span; ++t)
        if (stops(make(m0 + sign * t, across(s)))) first_stop = t;
    for (std::int64_t t = span - 1; t > 0 && last_stop < 0; --t)
        if (stops(make(m0 + sign * t, across(g)))) last_stop = t;
    for (std::int64_t k = 0; k < span - 1; ++k) {
        const std::int64_t off = (span / 2) + ((k % 2) ? -(k + 1) / 2 : k / 2);
        if (off < 1 || off > span - 1) continue;
        if (off >= first_blocked || off <= last_blocked) continue;
        if (off > first_stop || off < last_stop) continue;
        const std::int64_t m = m0 + sign * off;
        const std::int64_t xs = across(s), xg = across(g), step = xg > xs ? 1 : -1;
        // The jog itself first, where most tries fail: its cells must be
        // free, the two corners must allow a turn and the cells between
        // them a straight line across.
        bool jog_free = true;
        for (std::int64_t x = xs;; x += step) {
            const GridPos p = make(m, x);
            if (blocked(p) ||
                !(perm(at(p.row, p.col)) & (x == xs || x == xg ? kTurn : vertical ? kH : kV))) {
                jog_free = false;
                break;
            }
            if (x == xg) break;
        }
        if (!jog_free) continue;
        path.clear();
        line(s, m);
        for (std::int64_t x = xs + step;; x += step) {
            path.push_back(make(m, x));
            if (x == xg) break;
        }
        for (std::int64_t mm = m + sign;; mm += sign) {
            path.push_back(make(mm, across(g)));
            if (mm == m1) break;
        }
        if (path_free(path, job.net)) return path;
    }
    return std::nullopt;
}

std::optional<Route> Router::route(const RouteJob& job, std::span<const CellRect> boxes,
                                   bool relax) {
    if (job.from >= boxes.size() || job.to >= boxes.size()) return std::nullopt;
    const CellRect& src = boxes[job.from];
    const CellRect& dst = boxes[job.to];
    if (job.from_cells.empty()) side_cells_into(side_starts_, src, job.from_side);
    if (job.to_cells.empty()) side_cells_into(side_goals_, dst, job.to_side);
    const std::vector<GridPos>& starts = job.from_cells.empty() ? side_starts_ : job.from_cells;
    const std::vector<GridPos>& goals = job.to_cells.empty() ? side_goals_ : job.to_cells;
    if (starts.empty() || goals.empty()) return std::nullopt;
    const int exit_dir = dir_of(job.from_side);
    const int entry_dir = kOpposite[dir_of(job.to_side)];
    const std::int64_t gr0 = std::min(goals.front().row, goals.back().row);
    const std::int64_t gr1 = std::max(goals.front().row, goals.back().row);
    const std::int64_t gc0 = std::min(goals.front().col, goals.back().col);
    const std::int64_t gc1 = std::max(goals.front().col, goals.back().col);

    // Attachment preferences: near where the spline leaves and enters.
    const CellPoint g_start = job.guide.empty() ? CellPoint{} : job.guide.front();
    const CellPoint g_end = job.guide.empty() ? CellPoint{} : job.guide.back();
    auto attach_cost = [&](GridPos p, CellPoint want, Side side) {
        float cost = 0;
        if (!job.guide.empty()) {
            const bool along_row = side == Side::Top || side == Side::Bottom;
            cost += kAttach * static_cast<float>(std::abs(along_row ? static_cast<double>(p.col) - want.col
                                                                    : static_cast<double>(p.row) - want.row));
        }
        const std::int64_t dr = (side == Side::Top || side == Side::Bottom) ? 0 : 1;
        const std::int64_t dc = 1 - dr;
        for (const std::int64_t s : {-1, 1}) {
            const std::int32_t other = net_at(p.row + s * dr, p.col + s * dc);
            if (other != -1 && other != job.net) cost += kCrowd;
        }
        return cost;
    };
    auto usable_end = [&](GridPos p) {
        if (!inside(p.row, p.col)) return false;
        const std::size_t k = at(p.row, p.col);
        if (crossed(k)) return false;
        return net_of(k) == -1 || net_of(k) == job.net || relax;
    };

    if (!relax) {
        if (auto simple = simple_path(job, starts, goals)) {
            commit(*simple, job.from_side, job.to_side, job.net);
            return Route{std::move(*simple), false};
        }
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The search window: both boxes and the spline, with a margin; then
        // the whole canvas.
        Window win;
        if (attempt == 0 || static_cast<double>(width_) * static_cast<double>(height_) > 250000.0) {
            auto r0 = static_cast<std::int64_t>(std::min(src.row, dst.row));
            auto c0 = static_cast<std::int64_t>(std::min(src.col, dst.col));
            auto r1 = static_cast<std::int64_t>(std::max(src.row + src.height, dst.row + dst.height));
            auto c1 = static_cast<std::int64_t>(std::max(src.col + src.width, dst.col + dst.width));
            for (const CellPoint& p : job.guide) {
                r0 = std::min(r0, static_cast<std::int64_t>(std::floor(p.row)));
                r1 = std::max(r1, static_cast<std::int64_t>(std::ceil(p.row)));
                c0 = std::min(c0, static_cast<std::int64_t>(std::floor(p.col)));
                c1 = std::max(c1, static_cast<std::int64_t>(std::ceil(p.col)));
            }
            const std::int64_t m = attempt == 0 ? 8 : 40;
            r0 = std::max<std::int64_t>(0, r0 - m);
            c0 = std::max<std::int64_t>(0, c0 - m);
            r1 = std::min(static_cast<std::int64_t>(height_), r1 + m);
            c1 = std::min(static_cast<std::int64_t>(width_), c1 + m);
            win = {r0, c0, r1 - r0, c1 - c0};
            if (win.h == static_cast<std::int64_t>(height_) && win.w == static_cast<std::int64_t>(width_))
                attempt = 1;
        } else {
            win = {0, 0, static_cast<std::int64_t>(height_), static_cast<std::int64_t>(width_)};
        }
        if (win.h <= 0 || win.w <= 0) continue;
        const std::size_t cells = static_cast<std::size_t>(win.h * win.w);

        // Per window row and per window column: the spline's spread along
        // it, the distance to the goal side, and what the estimate's bends
        // depend on (see below).
        const bool entry_vertical = entry_dir < 2;
        const bool entry_forward = entry_dir == 1 || entry_dir == 3;
        // Across the goal side's axis, the bends by direction take one of
        // three patterns: short of the goal cells, level with them, past them.
        // (As the estimate counts them: kBend each.)
        struct Bends {
            float d[4];
        };
        Bends short_of{}, level{}, past{}, ahead{}, behind{};
        for (int d = 0; d < 4; ++d) {
            level.d[d] = kBend * static_cast<float>(d == entry_dir ? 0 : d == kOpposite[entry_dir] ? 2 : 1);
            const bool perpendicular = (d < 2) != entry_vertical;
            short_of.d[d] = kBend * static_cast<float>(perpendicular && (d == 3 || d == 1) ? 1 : 2);
            past.d[d] = kBend * static_cast<float>(perpendicular && !(d == 3 || d == 1) ? 1 : 2);
            behind.d[d] = kBend * 2;
        }
        const bool guided = !job.guide.empty();
        auto fill_axis = [&](std::vector<Axis>& axis, std::int64_t first, std::int64_t n, std::int64_t g0,
                             std::int64_t g1, bool main) __attribute__((always_inline)) {
            axis.resize(static_cast<std::size_t>(n));
            // Without a spline, a spread that holds every cell: no line is far from it.
            const float lo = guided ? std::numeric_limits<float>::max() : std::numeric_limits<float>::lowest();
            const float hi = guided ? std::numeric_limits<float>::lowest() : std::numeric_limits<float>::max();
            // In runs between g0, g0 + 1 and g1 + 1 (g0 <= g1), where neither
            // the kind of distance nor the bends change.
            const std::int64_t cuts[4] = {g0 - first, g0 + 1 - first, g1 + 1 - first, n};
            std::int64_t i = 0;
            for (const std::int64_t cut : cuts) {
                const std::int64_t end = std::clamp<std::int64_t>(cut, 0, n);
                if (i >= end) continue;
                const std::int64_t v0 = first + i;
                // Behind the goal side, two bends whatever the cross axis
                // says; ahead of it, what the cross axis says (never more
                // than two).
                const Bends& b = main ? ((entry_forward ? v0 < g0 : v0 > g0) ? ahead : behind)
                                      : v0 < g0 ? short_of : v0 > g1 ? past : level;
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
        };
        fill_axis(rows_, win.r0, win.h, gr0, gr1, entry_vertical);
        fill_axis(cols_, win.c0, win.w, gc0, gc1, !entry_vertical);
        // The spline sampled every half cell along each of its pieces: a
        // row's spread is the columns of the samples that round to it, and
        // a column's the rows. Both coordinates of a sample only grow or
        // only shrink along a piece, and so do their rounded values; where
        // one moves slowly, its rounded value stays the same over long runs
        // of samples, and only the ends of a run can be the extremes of the
        // other coordinate over it.
        auto put = [](Axis& a, float v) __attribute__((always_inline)) {
            a.lo = std::min(a.lo, v);
            a.hi = std::max(a.hi, v);
        };
        // One axis's part of a piece, the other's taken by runs: `p` is the
        // coordinate along the axis, `q` the one across it.
        auto by_runs = [&](std::vector<Axis>& axis, std::int64_t first, double p0, double dp, double q0, double dq,
                           int steps) __attribute__((always_inline)) {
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
                    put(axis[static_cast<std::size_t>(i)], value(s));
                    put(axis[static_cast<std::size_t>(i)], value(last));
                }
                s = last + 1;
            }
        };
        auto each = [&](std::vector<Axis>& axis, std::int64_t first, double p0, double dp, double q0, double dq,
                        int steps) __attribute__((always_inline)) {
            const auto n = static_cast<std::int64_t>(axis.size());
            for (int s = 0; s <= steps; ++s) {
                const double t = static_cast<double>(s) / steps;
                const auto i = round_half_away(p0 + t * dp) - first;
                if (i >= 0 && i < n) put(axis[static_cast<std::size_t>(i)], static_cast<float>(q0 + t * dq));
            }
        };
        for (std::size_t i = 0; i + 1 < job.guide.size() || (i == 0 && job.guide.size() == 1); ++i) {
            const CellPoint a = job.guide[i];
            const CellPoint b = i + 1 < job.guide.size() ? job.guide[i + 1] : a;
            const double dr = b.row - a.row, dc = b.col - a.col;
            const double len = std::max(std::abs(dr), std::abs(dc));
            const int steps = static_cast<int>(std::min(len * 2.0, 1e5)) + 1;
            // Runs pay where they are several samples long.
            if (std::abs(dr) * 8.0 < len) {
                by_runs(rows_, win.r0, a.row, dr, a.col, dc, steps);
                each(cols_, win.c0, a.col, dc, a.row, dr, steps);
            } else if (std::abs(dc) * 8.0 < len) {
                by_runs(cols_, win.c0, a.col, dc, a.row, dr, steps);
                each(rows_, win.r0, a.row, dr, a.col, dc, steps);
            } else {
                each(rows_, win.r0, a.row, dr, a.col, dc, steps);
                each(cols_, win.c0, a.col, dc, a.row, dr, steps);
            }
        }
        const Axis* const rows = rows_.data();
        const Axis* const cols = cols_.data();
        // Per cell of distance from the spline, beyond a few cells: an empty
        // row or column is as far as the cap.
        auto guide_cost = [&](const Axis& row, const Axis& col) __attribute__((always_inline)) {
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
        };
        // Steps and the bends still needed to enter the goal side, a little
        // overweighted: a search that prefers to go on over one that
        // widens; the lines it finds stay near the cheapest. Ahead of the
        // goal side (a fact of the main axis: rows when the line enters
        // upwards or downwards), the bends depend on the cross axis and the
        // direction only; behind it, two.
        auto heuristic = [&](const Axis& row, const Axis& col, int d) __attribute__((always_inline)) {
            // small whole numbers: exact in any order
            return row.far + col.far + std::max(row.bends[d], col.bends[d]);
        };

        if (window_cells_ < cells) {
            // Grown by doubling: windows grow a little at a time.
            const std::size_t n = std::max(cells, window_cells_ * 2);
            marks_ = std::make_unique_for_overwrite<Mark[]>(n);
            block_of_ = std::make_unique_for_overwrite<std::uint32_t[]>(n);
            blocks_ = std::make_unique_for_overwrite<SlotBlock[]>(n);
            window_cells_ = n;
        }
        // What this search has seen (bits 0-3, by direction) and closed
        // (bits 4-7) of a window cell.
        Mark* const marks = marks_.get();
        std::memset(marks, 0, cells);
        std::uint32_t* const block_of = block_of_.get();
        SlotBlock* const blocks = blocks_.get();
        std::uint32_t blocks_used = 0;
        auto slot = [&](std::size_t state) -> Slot& __attribute__((always_inline)) {
            return blocks[block_of[state / 4]].s[state % 4];
        };
        auto marks_of = [&](std::size_t cell) __attribute__((always_inline)) {
            return static_cast<std::uint32_t>(marks[cell]);
        };
        // The open states, in buckets by priority (cost so far plus the
        // weighted estimate): the lowest bucket first, the last state queued
        // in it first. A state is expanded once: the estimate is overweighted
        // anyway, and a second, cheaper way to it is not worth a second pass.
        if (!heads_) {
            heads_ = std::make_unique_for_overwrite<std::uint32_t[]>(kMaxBuckets);
            // One word more, with a bit always set: a scan for the lowest
            // bucket in use stops there when the queue is empty.
            full_.assign(kMaxBuckets / 64 + 1, 0);
            full_.back() = 1;
        }
        // Cleared up to the highest bucket the last search used (until this
        // one ends, that is unknown). An empty bucket's head is kNone, from
        // the first time a search reaches it.
        for (std::size_t w = 0; w < (buckets_used_ + 63) / 64; ++w) {
            for (std::uint64_t bits = full_[w]; bits != 0; bits &= bits - 1)
                heads_[w * 64 + static_cast<std::size_t>(std::countr_zero(bits))] = kNone;
            full_[w] = 0;
        }
        buckets_used_ = kMaxBuckets;
        // The queue's state in one place: the search reaches all of it
        // through one reference.
        struct Open {
            std::uint32_t* heads;
            std::uint64_t* full;
            Pooled* pool;
            std::size_t pool_size;
            std::size_t pooled;  // entries of pool_ in use
            std::size_t used;    // one past the highest bucket queued into
            std::size_t lowest;
            float weight;
            float base;
            bool based;
        } o{heads_.get(), full_.data(), pool_.data(), pool_.size(), 0, 0, 0, kHeuristicWeight, 0.0f, false};
        // Room in the pool for n more entries: the queue itself never checks
        // (see kRoomBetween).
        auto reserve = [&](std::size_t n) {
            if (o.pool_size - o.pooled >= n) return;
            o.pool_size = std::max({std::size_t{1024}, o.pool_size * 2, o.pooled + n});
            pool_.resize(o.pool_size);
            o.pool = pool_.data();
        };
        // `first`: whether this may be the first state queued since the
        // buckets were last emptied (it sets where they start); never so
        // while the search loop runs.
        auto enqueue = [&](float h, float g, std::uint32_t state, auto first) __attribute__((always_inline)) {
            // in units of the estimate: the range stays the same as the weight grows
            const float f = g / o.weight + h;
            if constexpr (decltype(first)::value) {
                if (!o.based) {
                    o.base = f - kBucketSlack;
                    o.based = true;
                }
            }
            const float k = (f - o.base) * kBucketsPerUnit;
            const std::size_t i = !(k > 0.0f) ? 0 : k >= static_cast<float>(kMaxBuckets - 1)
                                                        ? kMaxBuckets - 1
                                                        : static_cast<std::size_t>(static_cast<std::int64_t>(k));
            o.lowest = std::min(o.lowest, i);
            std::uint64_t& word = o.full[i / 64];
            const std::uint64_t bit = std::uint64_t{1} << (i % 64);
            Pooled& e = o.pool[o.pooled];
            e.q.h = h;
            e.q.g = g;
            e.q.state = state;
            if (i >= o.used) {
                if (i >= heads_ready_) {
                    std::fill(o.heads + heads_ready_, o.heads + i + 1, kNone);
                    heads_ready_ = i + 1;
                }
                o.used = i + 1;
            }
            e.next = o.heads[i];
            o.heads[i] = static_cast<std::uint32_t>(o.pooled++);
            word |= bit;
        };
        // `bits`: the marks of the state's cell.
        // (A closed state is never offered again.)
        auto relax_to = [&](std::size_t state, std::uint32_t bits, float g, std::int32_t from, float h,
                            auto first) __attribute__((always_inline)) {
            const std::size_t cell = state / 4;
            const std::uint32_t seen = 1u << (state % 4);
            std::uint32_t b;
            if ((bits & 0xFu) == 0) {
                b = blocks_used++;
                block_of[cell] = b;
            } else {
                b = block_of[cell];
            }
            Slot& s = blocks[b].s[state % 4];
            if ((bits & seen) && s.dist <= g) return;
            s = {g, from};
            marks[cell] = static_cast<Mark>(bits | seen);
            enqueue(h, g, static_cast<std::uint32_t>(state), first);
        };
        auto is_goal_cell = [&](std::int64_t r, std::int64_t c) {
            return r >= gr0 && r <= gr1 && c >= gc0 && c <= gc1 &&
                   (job.to_cells.empty() || std::find(goals.begin(), goals.end(), GridPos{r, c}) != goals.end());
        };
        // Until the estimate is trusted more, at most kPatience expansions of
        // at most three moves each.
        constexpr auto kRoomBetween = static_cast<std::size_t>(3 * kPatience);
        reserve(starts.size() + kRoomBetween);
        for (const GridPos& s : starts) {
            if (!win.contains(s.row, s.col) || !usable_end(s)) continue;
            const std::size_t state = win.cell(s.row, s.col) * 4 + static_cast<std::size_t>(exit_dir);
            relax_to(state, marks_of(state / 4), attach_cost(s, g_start, job.from_side), -1,
                     heuristic(rows[s.row - win.r0], cols[s.col - win.c0], exit_dir), std::true_type{});
        }
        std::optional<std::size_t> found;
        std::int64_t patience = kPatience;  // expansions until the estimate is trusted more
        const auto width32 = static_cast<std::uint32_t>(win.w);
        const auto stride = static_cast<std::ptrdiff_t>(width_);
        const std::ptrdiff_t cell_step[4] = {-stride, stride, -1, 1};
        const std::ptrdiff_t win_step[4] = {-static_cast<std::ptrdiff_t>(win.w), static_cast<std::ptrdiff_t>(win.w), -1, 1};
        const auto height = static_cast<std::int64_t>(height_), width = static_cast<std::int64_t>(width_);
        const auto net1 = static_cast<std::uint32_t>(job.net + 1);
        for (;;) {
            if (patience == 0) {
                patience = kPatience;
                o.weight = std::min(o.weight * kEscalate, kMaxWeight);
                // Every bucket from the lowest up, each in the order it was filled.
                requeue_.clear();
                for (std::size_t w = o.lowest / 64; w < (o.used + 63) / 64; ++w) {
                    for (std::uint64_t bits = o.full[w]; bits != 0; bits &= bits - 1) {
                        const std::size_t first = requeue_.size();
                        std::uint32_t& head = o.heads[w * 64 + static_cast<std::size_t>(std::countr_zero(bits))];
                        for (std::uint32_t e = head; e != kNone; e = o.pool[e].next) {
                            const Queued& q = o.pool[e].q;
                            if (q.g <= slot(q.state).dist + 1e-4f) requeue_.push_back(q);
                        }
                        head = kNone;
                        std::reverse(requeue_.begin() + static_cast<std::ptrdiff_t>(first), requeue_.end());
                    }
                    o.full[w] = 0;
                }
                o.pooled = 0;
                o.used = 0;
                o.lowest = 0;
                o.based = false;
                reserve(requeue_.size() + kRoomBetween);
                for (const Queued& q : requeue_) enqueue(q.h, q.g, q.state, std::true_type{});
                if (requeue_.empty()) break;
            }
            std::size_t w = o.lowest / 64;
            std::uint64_t bits = o.full[w] & (~std::uint64_t{0} << (o.lowest % 64));
            while (bits == 0) bits = o.full[++w];
            if (w == kMaxBuckets / 64) break;  // empty
            o.lowest = w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
            const Pooled& entry = o.pool[o.heads[o.lowest]];
            const Queued top = entry.q;
            o.heads[o.lowest] = entry.next;
            if (entry.next == kNone) o.full[w] &= ~(std::uint64_t{1} << (o.lowest % 64));
            --patience;
            const std::size_t state = top.state;
            const std::uint32_t cell = top.state / 4;  // the canvas keeps states within 32 bits
            const int d = static_cast<int>(state % 4);
            const std::uint32_t cell_marks = marks_of(cell);
            // A state queued again was queued cheaper, so into a bucket no
            // higher, and later: that entry comes out first and closes it.
            if (cell_marks & (16u << d)) continue;
            const float g = top.g;
            const auto wr = static_cast<std::int64_t>(cell / width32), wc = static_cast<std::int64_t>(cell % width32);
            const std::int64_t r = win.r0 + wr, c = win.c0 + wc;
            marks[cell] = static_cast<Mark>(cell_marks | (16u << d));
            if (d == entry_dir && rows[wr].far == 0 && cols[wc].far == 0 && is_goal_cell(r, c) &&
                slot(state).prev != -1) {
                found = state;
                break;
            }
            const std::size_t k = at(r, c);
            const std::uint32_t here_word = net_[k];
            const std::uint8_t here_byte = cell_[k];
            // Most cells a search passes have no line and allow a turn: their
            // moves need none of the checks below.
            const bool open = (here_word & (kNetBits | kCrossed)) == 0 && (here_byte & (0xF0u | kTurn)) == 0;
            const std::uint32_t here = here_word & kNetBits;  // nets here are kept + 1: 0 is none
            const auto here_flags = static_cast<std::uint8_t>(here_byte >> 4);
            const bool own = here == 0 || here == net1;
            const bool can_turn = (perm(k) & kTurn) && !crossed(k);
            // A line never crosses its own net: a four-way cell reads as a crossing.
            const bool own_lines = here_flags != 0 && here == net1;
            // The moves in a fixed order, each one written out for the
            // direction it comes from and the one it goes, and for an open cell.
            auto visit = [&](auto from, auto to, auto is_open) __attribute__((always_inline)) {
                constexpr int d1 = decltype(from)::value, d2 = decltype(to)::value;
                if constexpr (d2 == kOpposite[d1]) return;
                if constexpr (!decltype(is_open)::value) {
                    if (own_lines && (here_flags | kFlag[kOpposite[d1]] | kFlag[d2]) == 0xF) return;
                }
                float cost = 0;
                if constexpr (d2 != d1) {
                    if constexpr (!decltype(is_open)::value) {
                        if (!can_turn) return;
                        if (!own) {
                            if (!relax) return;
                            cost += kOverlap;
                        }
                    }
                    cost += kBend;
                }
                const std::int64_t nwr = wr + kDr[d2], nwc = wc + kDc[d2];
                if constexpr (d2 == 0) if (nwr < 0) return;
                if constexpr (d2 == 1) if (nwr >= win.h) return;
                if constexpr (d2 == 2) if (nwc < 0) return;
                if constexpr (d2 == 3) if (nwc >= win.w) return;
                const std::size_t ncell = cell + static_cast<std::size_t>(win_step[d2]);
                const std::uint32_t nbits = marks_of(ncell);
                if (nbits & (16u << d2)) return;  // would not be queued again whatever it cost
                const std::size_t nstate = ncell * 4 + static_cast<std::size_t>(d2);
                const std::int64_t nr = r + kDr[d2], nc = c + kDc[d2];
                const Axis& row = rows[nwr];
                const Axis& col = cols[nwc];
                if (row.far == 0 && col.far == 0 &&
                    (job.to_cells.empty() || std::find(goals.begin(), goals.end(), GridPos{nr, nc}) != goals.end())) {
                    if (d2 != entry_dir || !usable_end({nr, nc})) return;
                    relax_to(nstate, nbits, g + cost + kStep + attach_cost({nr, nc}, g_end, job.to_side),
                             static_cast<std::int32_t>(state), 0.0f, std::false_type{});
                    return;
                }
                const std::size_t nk = k + static_cast<std::size_t>(cell_step[d2]);
                const bool across_rows = d2 >= 2;
                if (!(perm(nk) & (across_rows ? kH : kV))) return;
                const std::uint32_t there = net_[nk];
                const std::uint32_t other = there & kNetBits;
                if (other == 0) {
                    cost += kStep;
                } else if (other == net1) {
                    cost += kShared;
                } else {
                    const std::uint8_t across = across_rows ? (kUp | kDown) : (kLeft | kRight);
                    if (!crossed(nk) && flags(nk) == across) {
                        cost += kStep + kCross;
                    } else if (relax) {
                        cost += kStep + kOverlap;
                    } else {
                        return;
                    }
                }
                // Keep a blank beside other lines running the same way.
                const std::uint8_t along = across_rows ? (kLeft | kRight) : (kUp | kDown);
                // (A cell with line flags always has a net.)
                auto beside = [&](std::size_t bk) __attribute__((always_inline)) {
                    if ((flags(bk) & along) && (net_[bk] & kNetBits) != net1) cost += kBeside;
                };
                if (across_rows) {
                    if (there & kAcrossBeside) {
                        if (nr > 0) beside(nk - static_cast<std::size_t>(stride));
                        if (nr + 1 < height) beside(nk + static_cast<std::size_t>(stride));
                    }
                } else if (there & kAlongBeside) {
                    if (nc > 0) beside(nk - 1);
                    if (nc + 1 < width) beside(nk + 1);
                }
                cost += guide_cost(row, col);
                relax_to(nstate, nbits, g + cost, static_cast<std::int32_t>(state), heuristic(row, col, d2),
                         std::false_type{});
            };
            auto moves = [&](auto from, auto is_open) __attribute__((always_inline)) {
                visit(from, std::integral_constant<int, 0>{}, is_open);
                visit(from, std::integral_constant<int, 1>{}, is_open);
                visit(from, std::integral_constant<int, 2>{}, is_open);
                visit(from, std::integral_constant<int, 3>{}, is_open);
            };
            auto all_moves = [&](auto is_open) __attribute__((always_inline)) {
                switch (d) {
                case 0: moves(std::integral_constant<int, 0>{}, is_open); break;
                case 1: moves(std::integral_constant<int, 1>{}, is_open); break;
                case 2: moves(std::integral_constant<int, 2>{}, is_open); break;
                default: moves(std::integral_constant<int, 3>{}, is_open); break;
                }
            };
            if (open)
                all_moves(std::true_type{});
            else
                all_moves(std::false_type{});
        }
        buckets_used_ = o.used;
        if (!found) continue;
        Route out;
        out.relaxed = relax;
        for (std::int64_t s = static_cast<std::int64_t>(*found); s != -1; s = slot(static_cast<std::size_t>(s)).prev) {
            const std::size_t cell = static_cast<std::size_t>(s) / 4;
            out.cells.push_back({win.r0 + static_cast<std::int64_t>(cell) / win.w,
                                 win.c0 + static_cast<std::int64_t>(cell) % win.w});
        }
        std::reverse(out.cells.begin(), out.cells.end());
        commit(out.cells, job.from_side, job.to_side, job.net);
        return out;
    }
    return std::nullopt;
}

}  // namespace kresto
