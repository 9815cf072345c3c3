#include "faithful_place.h"

#include <algorithm>
#include <cstdint>
#include <span>

#include "channels.h"
#include "loops.h"
#include "spread.h"

#include "display_width.h"
#include "grid.h"

namespace kresto {

std::string frame_label(const Room& room, std::size_t c, const Semantics& looks, TrimStrategy trim) {
    const auto& f = room.frames[c];
    const std::string& label = looks.clusters[c].label;
    if (!f || label.empty() || f->width < 5) return {};
    if (display_width(label) + 4 <= f->width) return label;
    return trim_to_width(label, static_cast<std::size_t>(f->width - 4), trim);
}

std::uint64_t frame_label_cells(const Room& room, std::size_t c, const Semantics& looks, TrimStrategy trim) {
    return display_width(frame_label(room, c, looks, trim));
}

namespace {

// Each net's shared end: the box all its lines leave, or all enter.
std::vector<SharedEnd> shared_ends(std::span<const EdgePlan> plans, std::size_t nets) {
    constexpr std::size_t kNone = SIZE_MAX;
    std::vector<std::size_t> from(nets, kNone), to(nets, kNone), lines(nets, 0);
    std::vector<bool> same_from(nets, true), same_to(nets, true);
    for (const EdgePlan& p : plans) {
        const auto n = static_cast<std::size_t>(p.net);
        if (n >= nets) continue;
        if (lines[n]++ == 0) {
            from[n] = p.from;
            to[n] = p.to;
        }
        same_from[n] = same_from[n] && from[n] == p.from;
        same_to[n] = same_to[n] && to[n] == p.to;
    }
    std::vector<SharedEnd> out(nets, SharedEnd::None);
    for (std::size_t n = 0; n < nets; ++n)
        if (lines[n] > 1) out[n] = same_from[n] ? SharedEnd::From : same_to[n] ? SharedEnd::To : SharedEnd::None;
    return out;
}

std::optional<InternalFailure> too_large(const Room& room) {
    if (static_cast<double>(room.width) * static_cast<double>(room.height) <= 4e8) return std::nullopt;
    return InternalFailure{InternalFailure::Kind::Limit, "canvas of " + std::to_string(room.width) + " x " +
                                                             std::to_string(room.height) + " cells is too large to draw"};
}

// Routing every line of a placement, in the room made for it.
class Placer {
public:
    Placer(Placement& w, TrimStrategy trim)
        : w_(w), trim_(trim), shared_(shared_ends(w.plans, w.net_style.size())), jobs_(w.plans.size()) {
        w_.routes.resize(w_.plans.size());
        w_.sides.resize(w_.plans.size());
    }
    std::optional<InternalFailure> run();

private:
    std::optional<InternalFailure> plan();
    void route_rest(std::span<const std::size_t> order);
    bool route_in_more_room(std::size_t i);
    void make_job(std::size_t i);
    // A router on the room's boxes and frames and the lines kept so far.
    void rebuild();
    void keep(std::size_t i, Polyline line);

    Placement& w_;
    // The room's obstacles and the lines kept so far, while placing.
    std::optional<Router> router_;
    TrimStrategy trim_;
    std::vector<SharedEnd> shared_;
    std::vector<RouteJob> jobs_;
    std::vector<std::size_t> kept_;  // the lines routed, in order
    std::vector<GridPos> line_;      // a kept line's cells, while they are read
    ChannelLines channels_;
    LoopLines loops_;
};

void Placer::make_job(std::size_t i) {
    const EdgePlan& p = w_.plans[i];
    auto [from, to] = attach_ends(p, w_.room, w_.looks);
    w_.sides[i] = {from.side, to.side};
    jobs_[i] = RouteJob{p.from, p.to, from.side, to.side, p.net, shared_[static_cast<std::size_t>(p.net)],
                        guide_of(p, w_.room), std::move(from.cells), std::move(to.cells)};
}

void Placer::rebuild() {
    const Room& room = w_.room;
    // (The old grid goes first: two at once could take more memory than
    // the whole drawing.)
    router_.reset();
    Router& router = router_.emplace(room.width, room.height);
    for (const CellRect& b : room.boxes) router.add_box(b);
    for (std::size_t c = 0; c < room.frames.size(); ++c)
        if (room.frames[c]) router.add_frame(*room.frames[c], frame_label_cells(room, c, w_.looks, trim_));
    for (const std::size_t i : kept_) router.keep(jobs_[i], *w_.routes[i]);
}

void Placer::keep(std::size_t i, Polyline line) {
    w_.routes[i] = std::move(line);
    kept_.push_back(i);
}

// Lines between ranks on the tracks of the gaps between ranks, and loops
// round the corners of their boxes, planned before any line is routed; a
// gap too narrow for its tracks, or a box without room for its loops, gets
// the rows and columns it lacks, once.
std::optional<InternalFailure> Placer::plan() {
    Room& room = w_.room;
    for (int pass = 0; pass < 2; ++pass) {
        if (auto failure = too_large(room)) return failure;
        rebuild();
        for (std::size_t i = 0; i < jobs_.size(); ++i) make_job(i);
        channels_ = plan_channels(*router_, jobs_, room.boxes, room.rank, room.ranks_are_rows, pass == 1);
        loops_ = plan_loops(*router_, jobs_, room.boxes);
        if (pass == 1 || (channels_.short_gaps.empty() && loops_.rows.empty() && loops_.cols.empty())) break;
        std::vector<GapRows> rows = loops_.rows, cols = loops_.cols;
        std::vector<GapRows>& ranks = room.ranks_are_rows ? rows : cols;
        ranks.insert(ranks.end(), channels_.short_gaps.begin(), channels_.short_gaps.end());
        spread_room(room, rows, true);
        spread_room(room, cols, false);
    }
    return std::nullopt;
}

void Placer::route_rest(std::span<const std::size_t> order) {
    Router& router = *router_;
    for (const std::size_t i : order) {
        if (w_.routes[i]) continue;
        RouteJob& job = jobs_[i];
        auto route = router.route(job, w_.room.boxes);
        if (!route && (!job.from_cells.empty() || !job.to_cells.empty())) {
            // A port too crowded to take one more line: elsewhere on its side.
            job.from_cells.clear();
            job.to_cells.clear();
            route = router.route(job, w_.room.boxes);
        }
        if (route) keep(i, Polyline(route->cells));
    }
}

// A line that found no way gets room round its ends and its spline: a blank
// row between every two rows there, and a blank column between every two
// columns, but none through another box. It is routed again in that room,
// and the blank rows and columns it leaves blank are taken out again.
bool Placer::route_in_more_room(std::size_t i) {
    Room& room = w_.room;
    const RouteJob& job = jobs_[i];
    const CellRect& a = room.boxes[job.from];
    const CellRect& b = room.boxes[job.to];
    std::int64_t lo[2] = {static_cast<std::int64_t>(std::min(a.row, b.row)), static_cast<std::int64_t>(std::min(a.col, b.col))};
    std::int64_t hi[2] = {static_cast<std::int64_t>(std::max(a.row + a.height, b.row + b.height)),
                          static_cast<std::int64_t>(std::max(a.col + a.width, b.col + b.width))};
    for (const CellPoint& p : job.guide) {
        lo[0] = std::min(lo[0], static_cast<std::int64_t>(p.row));
        hi[0] = std::max(hi[0], static_cast<std::int64_t>(p.row) + 1);
        lo[1] = std::min(lo[1], static_cast<std::int64_t>(p.col));
        hi[1] = std::max(hi[1], static_cast<std::int64_t>(p.col) + 1);
    }
    // Between every two rows (columns) from lo - 2 to hi + 2 that no box but
    // the line's own spans, across the sides it attaches to; and never
    // right before or after a box, between it and the lines that end at it.
    std::vector<GapRows> at[2];
    for (int axis = 0; axis < 2; ++axis) {
        const bool rows = axis == 0;
        const auto size = static_cast<std::int64_t>(rows ? room.height : room.width);
        for (std::int64_t g = std::max<std::int64_t>(lo[axis] - 2, 1); g <= std::min(hi[axis] + 2, size - 1); ++g) {
            bool barred = false;
            for (std::size_t k = 0; k < room.boxes.size() && !barred; ++k) {
                const CellRect& r = room.boxes[k];
                const auto first = static_cast<std::int64_t>(rows ? r.row : r.col);
                const std::int64_t last = first + static_cast<std::int64_t>(rows ? r.height : r.width) - 1;
                const bool split = (k == job.from && (job.from_side == Side::Left || job.from_side == Side::Right) == rows) ||
                                   (k == job.to && (job.to_side == Side::Left || job.to_side == Side::Right) == rows);
                barred = (first < g && g <= last && !split) || g == first || g == last + 1;
            }
            if (!barred) at[axis].push_back({g, 1});
        }
    }
    auto spread_all = [&](int axis, std::span<const GapRows> gaps) {
        spread_room(room, gaps, axis == 0);
        for (const std::size_t k : kept_) {
            w_.routes[k]->cells_into(line_);
            spread_line(line_, gaps, axis == 0);
            w_.routes[k] = Polyline(line_);
        }
    };
    spread_all(0, at[0]);
    spread_all(1, at[1]);
    if (too_large(room)) return false;  // (left as it is: the caller fails)
    rebuild();
    make_job(i);
    auto route = router_->route(jobs_[i], room.boxes, Router::Reach::Canvas);
    if (route) keep(i, Polyline(route->cells));
    // The inserted rows and columns left blank, or crossed straight, go.
    for (int axis = 0; axis < 2; ++axis) {
        const bool rows = axis == 0;
        std::vector<std::int64_t> gone;
        std::int64_t before = 0;
        for (const GapRows& g : at[axis]) {
            const std::int64_t index = g.at + before;  // where the inserted row is now
            ++before;
            if (router_->straight_across(index, rows)) gone.push_back(index);
        }
        squeeze_room(room, gone, rows);
        for (const std::size_t k : kept_) {
            w_.routes[k]->cells_into(line_);
            squeeze_line(line_, gone, rows);
            w_.routes[k] = Polyline(line_);
        }
    }
    for (std::size_t k = 0; k < jobs_.size(); ++k) make_job(k);
    rebuild();
    return route.has_value();
}

std::optional<InternalFailure> Placer::run() {
    if (auto failure = plan()) return failure;
    const auto& plans = w_.plans;
    // Planned lines first, then every other in a fixed order, short lines
    // first, loops last.
    std::vector<std::uint64_t> key(plans.size());
    std::vector<std::size_t> order(plans.size());
    for (std::size_t i = 0; i < plans.size(); ++i) {
        order[i] = i;
        key[i] = centre_distance(w_.room.boxes[plans[i].from], w_.room.boxes[plans[i].to]);
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t l, std::size_t r) {
        const bool ll = plans[l].from == plans[l].to, rl = plans[r].from == plans[r].to;
        if (ll != rl) return rl;
        return key[l] < key[r];
    });
    for (const std::size_t i : order) {
        Polyline& planned = channels_.lines[i].empty() ? loops_.lines[i] : channels_.lines[i];
        if (planned.empty()) continue;
        if (router_->place(jobs_[i], w_.room.boxes, planned)) keep(i, std::move(planned));
    }
    channels_ = {};
    loops_ = {};
    route_rest(order);
    // What found no way looks over the whole canvas, then gets more room.
    for (const std::size_t i : order) {
        if (w_.routes[i]) continue;
        if (auto route = router_->route(jobs_[i], w_.room.boxes, Router::Reach::Canvas)) {
            keep(i, Polyline(route->cells));
            continue;
        }
        route_in_more_room(i);
        if (auto failure = too_large(w_.room)) return failure;
    }
    // Painting reads the lines, not the grid.
    router_.reset();
    return std::nullopt;
}

}  // namespace

std::expected<Placement, RenderError> place_drawing(const LayoutGraph& graph, const RenderOptions& options,
                                                    double spread) {
    Placement w;
    w.looks = read_semantics(graph, options.max_label, options.trim);
    w.plans = plan_edges(graph, w.looks, w.net_style);
    const RoomPlan plan = plan_room(graph, w.looks, 0);
    w.room = plan.solve(w.looks, spread);
    if (grow_boxes(w.plans, w.room, w.looks)) w.room = plan.solve(w.looks, spread);
    if (auto failure = Placer(w, options.trim).run()) return std::unexpected(std::move(*failure));
    return w;
}

}  // namespace kresto
