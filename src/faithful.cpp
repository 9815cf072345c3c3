#include "faithful.h"

#include <algorithm>
#include <new>
#include <optional>

#include "compaction.h"
#include "display_width.h"
#include "edge_plans.h"
#include "faithful_paint.h"
#include "faithful_place.h"
#include "grid.h"
#include "html_table.h"
#include "record_label.h"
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

// What compaction must keep of the canvas's rows and columns: a box's text
// with its padding (the rows of each line; its columns and, in a box with
// a border, the blank on each side), and the middle row and column of a box
// without text.
std::pair<std::vector<bool>, std::vector<bool>> held_lines(const Placement& w) {
    std::vector<bool> rows(w.room.height, false), cols(w.room.width, false);
    auto hold = [](std::vector<bool>& flags, std::int64_t from, std::int64_t count) {
        for (std::int64_t i = std::max<std::int64_t>(from, 0); i < from + count; ++i)
            if (static_cast<std::uint64_t>(i) < flags.size()) flags[static_cast<std::size_t>(i)] = true;
    };
    auto hold_text = [&](std::int64_t row, std::int64_t col, std::uint64_t width, std::uint64_t height, bool pad) {
        hold(rows, row, static_cast<std::int64_t>(height));
        hold(cols, col - (pad ? 1 : 0), static_cast<std::int64_t>(width) + (pad ? 2 : 0));
    };
    for (std::size_t i = 0; i < w.room.boxes.size(); ++i) {
        const NodeLook& look = w.looks.nodes[i];
        const CellRect& b = w.room.boxes[i];
        if (!look.visible) continue;
        const bool border = look.form != NodeForm::Plain && look.form != NodeForm::Underline;
        if (look.record) {
            for (const FieldCell& f : layout_record(*look.record, b).fields)
                for (std::size_t k = 0; k < f.field->lines.size(); ++k) {
                    // A blank field keeps two columns, as a field, not a gap.
                    const std::string& text = f.field->lines[k].text;
                    const bool blank = text.find_first_not_of(' ') == std::string::npos;
                    const std::uint64_t width = blank ? 0 : display_width(text);
                    hold_text(static_cast<std::int64_t>(f.line_row(k)),
                              static_cast<std::int64_t>(f.line_col(width, f.field->lines[k].justify)), width, 1, true);
                }
        } else if (look.table) {
            // A drawn table keeps its width, and the padding between it and
            // the box's border; its rows of text stay.
            const HtmlDrawing drawn = tables_of(b, look);
            const std::int64_t pad = look.form == NodeForm::Plain ? 0 : 1;
            hold(cols, static_cast<std::int64_t>(drawn.area.col) - pad, static_cast<std::int64_t>(drawn.area.width) + 2 * pad);
            for (const HtmlDrawing::Text& t : drawn.texts) hold(rows, static_cast<std::int64_t>(t.row), 1);
            if (!drawn.texts.empty()) continue;
        } else if (!look.label.empty()) {
            const GridPos at = label_origin(b, look.label);
            hold_text(at.row, at.col, look.label.width, look.label.height, border);
            continue;
        }
        hold(rows, static_cast<std::int64_t>(b.row + b.height / 2), 1);
        hold(cols, static_cast<std::int64_t>(b.col + b.width / 2), 1);
    }
    return {std::move(rows), std::move(cols)};
}

// The placed drawing painted, then compacted: the rows and columns that
// hold nothing but strokes passing straight through are cut where no two
// things come to touch, and the placement's boxes, frames and lines move
// with the rows and columns that stay (its router keeps the cells as
// routed).
std::expected<CharGrid, RenderError> paint_compact(const LayoutGraph& graph, Placement& w,
                                                   const RenderOptions& options) {
    auto grid = paint_drawing(graph, w, options);
    if (!grid) return grid;
    std::vector<CellRect> frames;
    for (const auto& f : w.room.frames)
        if (f) frames.push_back(*f);
    auto [rows, cols] = held_lines(w);
    const Squeeze s = find_squeeze(*grid, Placed{w.room.boxes, frames, std::move(rows), std::move(cols)});
    if (!s.cuts()) return grid;
    squeeze(*grid, s);
    for (CellRect& b : w.room.boxes) b = s.at(b);
    for (auto& f : w.room.frames)
        if (f) f = s.at(*f);
    for (auto& r : w.routes)
        if (r) r->cells = s.at(r->cells);
    w.room.width = s.width;
    w.room.height = s.height;
    return grid;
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
    const RoomPlan plan = plan_room(graph, looks, 0);
    const Room room = plan.solve(looks);
    if (!grow_boxes(plans, room, looks)) return room.width;
    return plan.solve(looks).width;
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
    auto grid = paint_compact(graph, *w, options);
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
            auto grid2 = paint_compact(graph, *w2, fit);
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
        if (auto grid = paint_compact(graph, *w, options); !grid) return std::unexpected(std::move(grid.error()));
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
