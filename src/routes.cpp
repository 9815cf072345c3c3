#include "routes.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>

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
constexpr float kCross = 6.0f;
constexpr float kBeside = 0.4f;      // a step right beside another net's parallel line
constexpr float kGuide = 0.3f;       // per cell of distance from the spline
constexpr float kGuideFree = 3.0f;   // beyond this many cells
constexpr float kGuideCap = 12.0f;
constexpr float kAttach = 0.3f;      // per cell of an attachment away from the spline's
constexpr float kCrowd = 1.5f;       // an attachment next to another net's
constexpr float kOverlap = 50.0f;    // relaxed: a step over another net's line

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

float dist_to(float v, float lo, float hi) {
    if (lo > hi) return kGuideCap;
    return v < lo ? lo - v : v > hi ? v - hi : 0.0f;
}

}  // namespace

GridPos side_step(Side side) {
    const int d = dir_of(side);
    return {kDr[d], kDc[d]};
}

std::vector<GridPos> side_cells(const CellRect& box, Side side) {
    std::vector<GridPos> out;
    const auto r0 = static_cast<std::int64_t>(box.row), c0 = static_cast<std::int64_t>(box.col);
    const auto h = static_cast<std::int64_t>(box.height), w = static_cast<std::int64_t>(box.width);
    if (side == Side::Top || side == Side::Bottom) {
        const std::int64_t r = side == Side::Top ? r0 - 1 : r0 + h;
        for (std::int64_t c = c0 + 1; c < c0 + w - 1; ++c) out.push_back({r, c});
    } else {
        const std::int64_t c = side == Side::Left ? c0 - 1 : c0 + w;
        for (std::int64_t r = r0 + 1; r < r0 + h - 1; ++r) out.push_back({r, c});
    }
    return out;
}

Router::Router(std::uint64_t width, std::uint64_t height)
    : width_(width), height_(height),
      perm_(static_cast<std::size_t>(width * height), kFree),
      net_(static_cast<std::size_t>(width * height), -1),
      flags_(static_cast<std::size_t>(width * height), 0),
      cross_(static_cast<std::size_t>(width * height), -1) {}

void Router::restrict(std::int64_t r, std::int64_t c, std::uint8_t keep) {
    if (!inside(r, c)) return;
    std::uint8_t& p = perm_[at(r, c)];
    p = static_cast<std::uint8_t>(p & (keep | kFrame));
    if ((p & (kH | kV)) != (kH | kV)) p = static_cast<std::uint8_t>(p & ~kTurn);
}

void Router::add_box(const CellRect& box) {
    const auto r0 = static_cast<std::int64_t>(box.row), c0 = static_cast<std::int64_t>(box.col);
    const auto h = static_cast<std::int64_t>(box.height), w = static_cast<std::int64_t>(box.width);
    for (std::int64_t r = r0 - 1; r <= r0 + h; ++r) {
        for (std::int64_t c = c0 - 1; c <= c0 + w; ++c) {
            const bool corner = (r == r0 - 1 || r == r0 + h) && (c == c0 - 1 || c == c0 + w);
            if (!corner) restrict(r, c, 0);
        }
    }
}

void Router::add_frame(const CellRect& f, std::uint64_t label_cells) {
    const auto r0 = static_cast<std::int64_t>(f.row), c0 = static_cast<std::int64_t>(f.col);
    const std::int64_t r1 = r0 + static_cast<std::int64_t>(f.height) - 1;
    const std::int64_t c1 = c0 + static_cast<std::int64_t>(f.width) - 1;
    auto mark = [&](std::int64_t r, std::int64_t c) {
        if (inside(r, c)) perm_[at(r, c)] |= kFrame;
    };
    for (std::int64_t c = c0; c <= c1; ++c) {
        for (const std::int64_t r : {r0, r1}) {
            mark(r, c);
            restrict(r, c, c == c0 || c == c1 ? 0 : kV);
        }
        if (c == c0 || c == c1) continue;
        for (const std::int64_t r : {r0 - 1, r0 + 1, r1 - 1, r1 + 1}) restrict(r, c, kV);
    }
    for (std::int64_t r = r0 + 1; r < r1; ++r) {
        for (const std::int64_t c : {c0, c1}) {
            mark(r, c);
            restrict(r, c, kH);
        }
        for (const std::int64_t c : {c0 - 1, c0 + 1, c1 - 1, c1 + 1}) restrict(r, c, kH);
    }
    if (label_cells > 0) {
        const auto end = c0 + 2 + static_cast<std::int64_t>(label_cells);
        for (std::int64_t c = c0 + 1; c <= std::min(end, c1 - 1); ++c) restrict(r0, c, 0);
    }
}

std::int32_t Router::net_at(std::int64_t r, std::int64_t c) const {
    return inside(r, c) ? net_[at(r, c)] : -1;
}
std::uint8_t Router::flags_at(std::int64_t r, std::int64_t c) const {
    return inside(r, c) ? flags_[at(r, c)] : 0;
}
std::int32_t Router::crossing_at(std::int64_t r, std::int64_t c) const {
    return inside(r, c) ? cross_[at(r, c)] : -1;
}
bool Router::is_frame(std::int64_t r, std::int64_t c) const {
    return inside(r, c) && (perm_[at(r, c)] & kFrame) != 0;
}

void Router::commit(const std::vector<GridPos>& cells, Side from_side, Side to_side,
                    std::int32_t net) {
    const std::size_t n = cells.size();
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t f = 0;
        auto toward = [&](GridPos a, GridPos b) -> std::uint8_t {
            if (b.row < a.row) return kUp;
            if (b.row > a.row) return kDown;
            if (b.col < a.col) return kLeft;
            return kRight;
        };
        if (i > 0) f |= toward(cells[i], cells[i - 1]);
        if (i + 1 < n) f |= toward(cells[i], cells[i + 1]);
        if (i == 0) f |= kFlag[kOpposite[dir_of(from_side)]];
        if (i + 1 == n) f |= kFlag[kOpposite[dir_of(to_side)]];
        const GridPos p = cells[i];
        if (!inside(p.row, p.col)) continue;
        const std::size_t k = at(p.row, p.col);
        if (net_[k] == -1 || net_[k] == net) {
            net_[k] = net;
            flags_[k] |= f;
        } else if (cross_[k] == -1 && ((f == (kUp | kDown) && flags_[k] == (kLeft | kRight)) ||
                                       (f == (kLeft | kRight) && flags_[k] == (kUp | kDown)))) {
            cross_[k] = net;
        } else {
            flags_[k] |= f;  // an overlap, only when routing was relaxed
        }
    }
}

std::optional<Route> Router::route(const RouteJob& job, std::span<const CellRect> boxes,
                                   bool relax) {
    if (job.from >= boxes.size() || job.to >= boxes.size()) return std::nullopt;
    const CellRect& src = boxes[job.from];
    const CellRect& dst = boxes[job.to];
    const std::vector<GridPos> starts = side_cells(src, job.from_side);
    const std::vector<GridPos> goals = side_cells(dst, job.to_side);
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
        if (cross_[k] != -1) return false;
        return net_[k] == -1 || net_[k] == job.net || relax;
    };

    for (int attempt = 0; attempt < 2; ++attempt) {
        // The search window: both boxes and the spline, with a margin; then
        // the whole canvas.
        Window win;
        if (attempt == 0) {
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
            constexpr std::int64_t m = 8;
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

        // The spline's spread per window row and per window column.
        guide_row_lo_.assign(static_cast<std::size_t>(win.h), std::numeric_limits<float>::max());
        guide_row_hi_.assign(static_cast<std::size_t>(win.h), std::numeric_limits<float>::lowest());
        guide_col_lo_.assign(static_cast<std::size_t>(win.w), std::numeric_limits<float>::max());
        guide_col_hi_.assign(static_cast<std::size_t>(win.w), std::numeric_limits<float>::lowest());
        for (std::size_t i = 0; i + 1 < job.guide.size() || (i == 0 && job.guide.size() == 1); ++i) {
            const CellPoint a = job.guide[i];
            const CellPoint b = i + 1 < job.guide.size() ? job.guide[i + 1] : a;
            const double len = std::max(std::abs(b.row - a.row), std::abs(b.col - a.col));
            const int steps = static_cast<int>(std::min(len * 2.0, 1e5)) + 1;
            for (int s = 0; s <= steps; ++s) {
                const double t = static_cast<double>(s) / steps;
                const double rr = a.row + t * (b.row - a.row), cc = a.col + t * (b.col - a.col);
                const auto ri = static_cast<std::int64_t>(std::llround(rr)) - win.r0;
                const auto ci = static_cast<std::int64_t>(std::llround(cc)) - win.c0;
                if (ri >= 0 && ri < win.h) {
                    auto& lo = guide_row_lo_[static_cast<std::size_t>(ri)];
                    auto& hi = guide_row_hi_[static_cast<std::size_t>(ri)];
                    lo = std::min(lo, static_cast<float>(cc));
                    hi = std::max(hi, static_cast<float>(cc));
                }
                if (ci >= 0 && ci < win.w) {
                    auto& lo = guide_col_lo_[static_cast<std::size_t>(ci)];
                    auto& hi = guide_col_hi_[static_cast<std::size_t>(ci)];
                    lo = std::min(lo, static_cast<float>(rr));
                    hi = std::max(hi, static_cast<float>(rr));
                }
            }
        }
        const bool guided = !job.guide.empty();
        auto guide_cost = [&](std::int64_t r, std::int64_t c) {
            if (!guided) return 0.0f;
            const std::size_t ri = static_cast<std::size_t>(r - win.r0), ci = static_cast<std::size_t>(c - win.c0);
            const float d = std::min({dist_to(static_cast<float>(c), guide_row_lo_[ri], guide_row_hi_[ri]),
                                      dist_to(static_cast<float>(r), guide_col_lo_[ci], guide_col_hi_[ci]),
                                      kGuideCap});
            return d > kGuideFree ? kGuide * (d - kGuideFree) : 0.0f;
        };
        auto heuristic = [&](std::int64_t r, std::int64_t c) {
            const std::int64_t dr = r < gr0 ? gr0 - r : r > gr1 ? r - gr1 : 0;
            const std::int64_t dc = c < gc0 ? gc0 - c : c > gc1 ? c - gc1 : 0;
            return static_cast<float>(dr + dc);
        };

        if (dist_.size() < cells * 4) {
            dist_.resize(cells * 4);
            prev_.resize(cells * 4);
            seen_.assign(cells * 4, 0);
            stamp_ = 0;
        }
        if (++stamp_ == 0) {
            std::fill(seen_.begin(), seen_.end(), 0);
            stamp_ = 1;
        }
        struct Open {
            float f;
            std::uint32_t state;
            bool operator<(const Open& o) const { return f > o.f || (f == o.f && state > o.state); }
        };
        std::priority_queue<Open> open;
        auto relax_to = [&](std::size_t state, float g, std::int32_t from, float h) {
            if (seen_[state] == stamp_ && dist_[state] <= g) return;
            seen_[state] = stamp_;
            dist_[state] = g;
            prev_[state] = from;
            open.push({g + h, static_cast<std::uint32_t>(state)});
        };
        auto is_goal_cell = [&](std::int64_t r, std::int64_t c) {
            return r >= gr0 && r <= gr1 && c >= gc0 && c <= gc1;
        };
        for (const GridPos& s : starts) {
            if (!win.contains(s.row, s.col) || !usable_end(s)) continue;
            const std::size_t state = win.cell(s.row, s.col) * 4 + static_cast<std::size_t>(exit_dir);
            relax_to(state, attach_cost(s, g_start, job.from_side), -1, heuristic(s.row, s.col));
        }
        std::optional<std::size_t> found;
        while (!open.empty()) {
            const Open top = open.top();
            open.pop();
            const std::size_t state = top.state;
            const float g = dist_[state];
            const std::size_t cell = state / 4;
            const int d = static_cast<int>(state % 4);
            const std::int64_t r = win.r0 + static_cast<std::int64_t>(cell) / win.w;
            const std::int64_t c = win.c0 + static_cast<std::int64_t>(cell) % win.w;
            if (top.f - heuristic(r, c) > g + 1e-4f) continue;  // stale entry
            if (is_goal_cell(r, c) && d == entry_dir && prev_[state] != -1) {
                found = state;
                break;
            }
            const std::size_t k = at(r, c);
            const bool own = net_[k] == -1 || net_[k] == job.net;
            for (int d2 = 0; d2 < 4; ++d2) {
                if (d2 == kOpposite[d]) continue;
                float cost = 0;
                if (d2 != d) {
                    if (!(perm_[k] & kTurn) || cross_[k] != -1) continue;
                    if (!own) {
                        if (!relax) continue;
                        cost += kOverlap;
                    }
                    cost += kBend;
                }
                const std::int64_t nr = r + kDr[d2], nc = c + kDc[d2];
                if (!win.contains(nr, nc)) continue;
                const std::size_t nk = at(nr, nc);
                const std::size_t nstate = win.cell(nr, nc) * 4 + static_cast<std::size_t>(d2);
                if (is_goal_cell(nr, nc)) {
                    if (d2 != entry_dir || !usable_end({nr, nc})) continue;
                    relax_to(nstate, g + cost + kStep + attach_cost({nr, nc}, g_end, job.to_side),
                             static_cast<std::int32_t>(state), 0.0f);
                    continue;
                }
                const bool horizontal = d2 >= 2;
                if (!(perm_[nk] & (horizontal ? kH : kV))) continue;
                const std::int32_t other = net_[nk];
                if (other == -1) {
                    cost += kStep;
                } else if (other == job.net) {
                    cost += kShared;
                } else {
                    const std::uint8_t across = horizontal ? (kUp | kDown) : (kLeft | kRight);
                    if (cross_[nk] == -1 && flags_[nk] == across) {
                        cost += kStep + kCross;
                    } else if (relax) {
                        cost += kStep + kOverlap;
                    } else {
                        continue;
                    }
                }
                // Keep a blank beside other lines running the same way.
                const std::uint8_t along = horizontal ? (kLeft | kRight) : (kUp | kDown);
                for (const std::int64_t s : {-1, 1}) {
                    const std::int64_t br = nr + (horizontal ? s : 0), bc = nc + (horizontal ? 0 : s);
                    if (!inside(br, bc)) continue;
                    const std::size_t bk = at(br, bc);
                    if (net_[bk] != -1 && net_[bk] != job.net && (flags_[bk] & along)) cost += kBeside;
                }
                cost += guide_cost(nr, nc);
                relax_to(nstate, g + cost, static_cast<std::int32_t>(state), heuristic(nr, nc));
            }
        }
        if (!found) continue;
        Route out;
        out.relaxed = relax;
        for (std::int64_t s = static_cast<std::int64_t>(*found); s != -1; s = prev_[static_cast<std::size_t>(s)]) {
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
