#include "faithful_place.h"

#include <algorithm>
#include <array>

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

std::expected<Placement, RenderError> place_drawing(const LayoutGraph& graph, const RenderOptions& options) {
    Placement w;
    w.looks = read_semantics(graph, options.max_label, options.trim);
    w.plans = plan_edges(graph, w.looks, w.net_style);
    const auto& plans = w.plans;
    Room& room = w.room;
    auto& router = w.router;
    auto& routes = w.routes;
    auto& sides = w.sides;
    routes.resize(plans.size());
    sides.resize(plans.size());
    std::vector<std::vector<CellPoint>> guides(plans.size());
    std::vector<std::pair<Attach, Attach>> ends(plans.size());
    std::vector<std::size_t> order(plans.size());
    // Routing in a fixed order, short lines first, loops last; when some line
    // finds no room, every gap is widened and all are routed again.
    constexpr std::array<std::uint64_t, 3> kExtra = {0, 2, 6};
    for (std::size_t attempt = 0; attempt < kExtra.size(); ++attempt) {
        const RoomPlan plan = plan_room(graph, w.looks, kExtra[attempt]);
        room = plan.solve(w.looks);
        if (attempt == 0 && grow_boxes(plans, room, w.looks)) room = plan.solve(w.looks);
        if (auto fault = canvas_size_fault(room.width, room.height))
            return std::unexpected(std::move(*fault));
        router.emplace(room.width, room.height);
        for (std::size_t i = 0; i < graph.nodes.size(); ++i) router->add_box(room.boxes[i]);
        for (std::size_t c = 0; c < room.frames.size(); ++c)
            if (room.frames[c]) router->add_frame(*room.frames[c], frame_label_cells(room, c, w.looks, options.trim));
        std::vector<std::uint64_t> key(plans.size());
        for (std::size_t i = 0; i < plans.size(); ++i) {
            ends[i] = attach_ends(plans[i], room, w.looks);
            sides[i] = {ends[i].first.side, ends[i].second.side};
            guides[i] = guide_of(plans[i], room);
            order[i] = i;
            key[i] = centre_distance(room.boxes[plans[i].from], room.boxes[plans[i].to]);
        }
        std::stable_sort(order.begin(), order.end(), [&](std::size_t l, std::size_t r) {
            const bool ll = plans[l].from == plans[l].to, rl = plans[r].from == plans[r].to;
            if (ll != rl) return rl;
            return key[l] < key[r];
        });
        std::size_t failed = 0;
        for (std::size_t i : order) {
            const EdgePlan& p = plans[i];
            // The guide is lent to the job and taken back.
            RouteJob job{p.from, p.to, sides[i].first, sides[i].second, p.net, std::move(guides[i]),
                         ends[i].first.cells, ends[i].second.cells};
            routes[i] = router->route(job, room.boxes, false);
            if (!routes[i] && (!job.from_cells.empty() || !job.to_cells.empty())) {
                // A port too crowded to take one more line: elsewhere on its side.
                job.from_cells.clear();
                job.to_cells.clear();
                routes[i] = router->route(job, room.boxes, false);
            }
            guides[i] = std::move(job.guide);
            if (!routes[i]) ++failed;
        }
        if (failed == 0 || attempt + 1 == kExtra.size()) break;
    }
    // The last resort: overlapping other lines, then any sides.
    for (std::size_t i : order) {
        if (routes[i]) continue;
        const EdgePlan& p = plans[i];
        RouteJob job{p.from, p.to, sides[i].first, sides[i].second, p.net, guides[i],
                     ends[i].first.cells, ends[i].second.cells};
        routes[i] = router->route(job, room.boxes, true);
        job.from_cells.clear();  // then anywhere on any side
        job.to_cells.clear();
        if (!routes[i]) routes[i] = router->route(job, room.boxes, true);
        constexpr std::array<Side, 4> kSides = {Side::Bottom, Side::Top, Side::Right, Side::Left};
        for (std::size_t k = 0; k < 16 && !routes[i]; ++k) {
            job.from_side = kSides[k / 4];
            job.to_side = kSides[k % 4];
            routes[i] = router->route(job, room.boxes, true);
            if (routes[i]) sides[i] = {job.from_side, job.to_side};
        }
    }
    return w;
}

}  // namespace kresto
