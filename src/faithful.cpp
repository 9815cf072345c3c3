#include "faithful.h"

#include <algorithm>
#include <new>
#include <optional>

#include "edge_plans.h"
#include "faithful_paint.h"
#include "faithful_place.h"
#include "grid.h"
#include "room.h"
#include "semantics.h"
#include "term_color.h"

namespace kresto {
namespace {

// The part of the canvas that shows the drawing: from its first visible row,
// and from one blank column before its first visible column (the room kept
// around the drawing for lines is not needed there).
std::optional<CellRect> drawing_block(const CharGrid& grid) {
    auto block = grid.extent();
    if (!block) return std::nullopt;
    if (block->col > 0) {
        --block->col;
        ++block->width;
    }
    return block;
}

// A drawing wider than max_width is drawn again with node and edge labels
// shortened, to the longest that lets the room fit (as far as room alone
// tells: routing may still widen a gap), but never below kMinLabel cells.
constexpr std::uint64_t kMinLabel = 8;

std::uint64_t widest_box(const Room& room, const Semantics& looks) {
    std::uint64_t widest = 0;
    for (std::size_t i = 0; i < room.boxes.size(); ++i)
        if (looks.nodes[i].visible) widest = std::max(widest, room.boxes[i].width);
    return widest;
}

// The canvas columns the room takes with labels shortened to max_label,
// before any line is routed.
std::uint64_t planned_width(const LayoutGraph& graph, std::uint64_t max_label, TrimStrategy trim) {
    Semantics looks = read_semantics(graph, max_label, trim);
    std::vector<LineStyle> styles;
    const auto plans = plan_edges(graph, looks, styles);
    const Room room = make_room(graph, looks, 0, [&](const Room& first) { return grow_boxes(plans, first, looks); });
    return room.width;
}

// The longest label limit whose room fits in `columns`, or kMinLabel.
std::uint64_t fitting_label(const LayoutGraph& graph, TrimStrategy trim, std::uint64_t longest,
                            std::uint64_t columns) {
    std::uint64_t lo = kMinLabel, hi = longest;  // hi does not fit
    if (planned_width(graph, lo, trim) > columns) return lo;
    while (hi - lo > 1) {
        const std::uint64_t mid = lo + (hi - lo) / 2;
        (planned_width(graph, mid, trim) <= columns ? lo : hi) = mid;
    }
    return lo;
}

CutReport cut_report(const Placement& w, const CellRect& block, std::uint64_t drawn_width) {
    CutReport report{block.width, drawn_width, 0, 0};
    if (drawn_width >= block.width) return report;
    for (std::size_t i = 0; i < w.room.boxes.size(); ++i) {
        if (!w.looks.nodes[i].visible) continue;
        const CellRect& r = w.room.boxes[i];
        if (r.col < block.col) continue;
        const std::uint64_t col = r.col - block.col;
        if (col >= drawn_width)
            ++report.hidden_nodes;
        else if (r.width > drawn_width - col)
            ++report.cut_nodes;
    }
    return report;
}

std::expected<Rendered, RenderError> draw_fitted(const LayoutGraph& graph, const RenderOptions& options) {
    auto w = place_drawing(graph, options);
    if (!w) return std::unexpected(std::move(w.error()));
    auto grid = paint_drawing(graph, *w, options);
    if (!grid) return std::unexpected(std::move(grid.error()));
    auto block = drawing_block(*grid);
    if (!block) return Rendered{"\n", {}};
    const auto max_width = usable_max_width(options);
    if (max_width && block->width > *max_width) {
        const std::uint64_t longest =
            std::min(options.max_label.value_or(UINT64_MAX), widest_box(w->room, w->looks));
        if (longest > kMinLabel) {
            const std::uint64_t margin = w->room.width - block->width;
            RenderOptions fit = options;
            fit.max_label = fitting_label(graph, options.trim, longest, *max_width + margin);
            auto w2 = place_drawing(graph, fit);
            if (!w2) return std::unexpected(std::move(w2.error()));
            auto grid2 = paint_drawing(graph, *w2, fit);
            if (!grid2) return std::unexpected(std::move(grid2.error()));
            const auto block2 = drawing_block(*grid2);
            if (block2 && block2->width < block->width) {
                w = std::move(w2);
                grid = std::move(grid2);
                block = block2;
            }
        }
    }
    const std::uint64_t drawn_width = max_width ? std::min(block->width, *max_width) : block->width;
    const CutReport cut = cut_report(*w, *block, drawn_width);
    block->width = drawn_width;
    grid->crop(*block);
    const auto fontcolor = find_attr(graph.attrs, "fontcolor");
    const auto label_color = options.color && fontcolor ? parse_color(*fontcolor) : std::nullopt;
    const CharGrid page =
        with_graph_label(std::move(*grid), w->looks.graph_label, label_color, max_width, options.trim);
    const TextEncoder encoder(options.charset, options.color ? std::optional(options.palette) : std::nullopt);
    return Rendered{page.render(encoder), cut};
}

}  // namespace

std::expected<FaithfulScene, RenderError> faithful_scene(const LayoutGraph& graph,
                                                         const RenderOptions& options) {
    try {
        auto w = place_drawing(graph, options);
        if (!w) return std::unexpected(std::move(w.error()));
        FaithfulScene scene;
        scene.width = w->room.width;
        scene.height = w->room.height;
        scene.boxes = w->room.boxes;
        for (const NodeLook& n : w->looks.nodes) scene.drawn.push_back(n.visible);
        for (const auto& f : w->room.frames)
            if (f) scene.frames.push_back(*f);
        for (std::size_t i = 0; i < w->plans.size(); ++i) {
            const EdgePlan& p = w->plans[i];
            FaithfulLine line{p.edge, p.from, p.to, p.net, w->sides[i].first, w->sides[i].second, {}};
            if (w->routes[i]) line.cells = w->routes[i]->cells;
            scene.lines.push_back(std::move(line));
        }
        return scene;
    } catch (const std::bad_alloc&) {
        return std::unexpected(InternalFailure{InternalFailure::Kind::OutOfMemory,
                                               "out of memory while drawing"});
    }
}

std::expected<Rendered, RenderError> draw_faithful(const LayoutGraph& graph,
                                                      const RenderOptions& options) {
    try {
        return draw_fitted(graph, options);
    } catch (const std::bad_alloc&) {
        return std::unexpected(InternalFailure{InternalFailure::Kind::OutOfMemory,
                                               "out of memory while drawing"});
    }
}

}  // namespace kresto
