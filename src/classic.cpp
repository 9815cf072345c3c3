#include "classic.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "colorize.h"
#include "graphviz.h"
#include "grid.h"
#include "render_edges.h"
#include "render_nodes.h"
#include "scale.h"
#include "text_measure.h"
#include "trim.h"

namespace kresto {
namespace {

std::vector<std::string> node_labels(const LayoutGraph& graph) {
    std::vector<std::string> labels;
    labels.reserve(graph.nodes.size());
    for (const Node& node : graph.nodes) labels.push_back(node.label);
    return labels;
}

// Shortens display labels wider than max_label; the layout is not touched.
void apply_max_label(const LayoutGraph& graph, std::vector<std::string>& labels,
                     const RenderOptions& options) {
    if (!options.max_label) return;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        if (text_width(labels[i]) > *options.max_label)
            labels[i] = trim_label(graph.nodes[i].label, *options.max_label, options.trim);
    }
}

// Shortens the labels that need more room than their node offers at the
// wanted width. Returns whether any label changed.
bool trim_to_room(const LayoutGraph& graph, const ScaleParams& scale,
                   std::vector<std::string>& labels, std::uint64_t max_width,
                   TrimStrategy trim) {
    const double p = (graph.bb.urx - graph.bb.llx) /
                     static_cast<double>(max_width - 2 * scale.margin);
    bool changed = false;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const std::uint64_t w = text_width(labels[i]);
        if (w + 4 <= max_width / 2) continue;
        std::uint64_t room = sub0(saturate_u64(std::floor(graph.nodes[i].width / p)), 4);
        room = std::max<std::uint64_t>(room, 8);
        if (room < w) {
            labels[i] = trim_label(graph.nodes[i].label, room, trim);
            changed = true;
        }
    }
    return changed;
}

// The canvas must reach the lanes of right-hand side edges and their labels.
std::uint64_t lane_width(const LayoutGraph& graph, const EdgeClasses& classes,
                         const RenderOptions& options) {
    std::uint64_t need = 0;
    for (std::size_t e : classes.side) {
        const auto& lane = classes.lanes[e];
        if (!lane || lane->side != LaneSide::Right) continue;
        std::uint64_t n = lane->col + 1;
        if (const auto& label = graph.edges[e].label)
            n += edge_label_text(*label, options.trim, options.max_label).size();
        need = std::max(need, n);
    }
    return need;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    if (from.empty()) return;
    std::string out;
    std::size_t pos = 0;
    for (std::size_t hit; (hit = text.find(from, pos)) != std::string::npos;
         pos = hit + from.size()) {
        out.append(text, pos, hit - pos);
        out.append(to);
    }
    if (pos == 0) return;
    out.append(text, pos, std::string::npos);
    text = std::move(out);
}

// The label as it is searched for in the DOT text: line feeds as \n.
std::string quoted_label(std::string_view label) {
    std::string out = "label=\"";
    for (char c : label) {
        if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    out += '"';
    return out;
}

// The replacement label, kept a well-formed DOT string: quotes are escaped,
// and trailing backslashes, which would escape the closing quote, are dropped.
std::string quoted_replacement(std::string_view label) {
    while (!label.empty() && label.back() == '\\') label.remove_suffix(1);
    std::string out = "label=\"";
    for (char c : label) {
        if (c == '\n')
            out += "\\n";
        else if (c == '"')
            out += "\\\"";
        else
            out += c;
    }
    out += '"';
    return out;
}

}  // namespace

std::string rewrite_labels(std::string_view dot_source, std::span<const Node> nodes,
                           std::span<const std::string> labels) {
    std::string dot(dot_source);
    const std::size_t n = std::min(nodes.size(), labels.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (labels[i] == nodes[i].label) continue;
        replace_all(dot, quoted_label(nodes[i].label), quoted_replacement(labels[i]));
    }
    return dot;
}

namespace {

// The labels and scale of a layout before any second layout: display labels
// shortened to max_label, then, when the drawing is wider than max_width,
// shortened to the room of their nodes. Returns whether width fitting
// shortened a label (and so wants the DOT text laid out again); when it did
// not, the canvas is cut at max_width when it is drawn.
bool fit_labels(const LayoutGraph& graph, const RenderOptions& options,
                std::vector<std::string>& labels, ScaleParams& scale) {
    labels = node_labels(graph);
    apply_max_label(graph, labels, options);
    scale = compute(graph.bb, graph.nodes, labels);
    const auto max_width = usable_max_width(options);
    if (!max_width || scale.width <= *max_width) return false;
    return trim_to_room(graph, scale, labels, *max_width, options.trim);
}

CutReport cut_report(std::uint64_t full_width, std::uint64_t drawn_width,
                     std::span<const CellRect> rects) {
    CutReport report{full_width, drawn_width, 0, 0};
    if (drawn_width >= full_width) return report;
    for (const CellRect& r : rects) {
        if (r.col >= drawn_width)
            ++report.hidden_nodes;
        else if (r.width > drawn_width - r.col)
            ++report.cut_nodes;
    }
    return report;
}

// Canvas, node rectangles, drawing in order (cut at max_width), text and
// colour.
std::expected<Rendered, RenderError> draw_scaled(const LayoutGraph& graph,
                                                    std::span<const std::string> labels,
                                                    ScaleParams scale,
                                                    const RenderOptions& options) {
    // The node rectangles and the edge classes are made once here and
    // handed to every stage that needs them.
    std::vector<CellRect> rects;
    rects.reserve(graph.nodes.size());
    for (std::size_t i = 0; i < graph.nodes.size(); ++i)
        rects.push_back(scale.node_rect(graph.nodes[i], labels[i]));
    const EdgeClasses classes = classify_edges(graph.edges, graph.nodes, rects);

    scale.width = std::max(scale.width, lane_width(graph, classes, options));
    const std::uint64_t full_width = scale.width;
    if (const auto max_width = usable_max_width(options))
        scale.width = std::min(scale.width, *max_width);
    const CutReport cut = cut_report(full_width, scale.width, rects);

    auto grid = CharGrid::create(scale.width, scale.height);
    if (!grid) return std::unexpected(std::move(grid.error()));

    render_subgraphs(*grid, graph.subgraphs, scale);
    render_nodes(*grid, graph.nodes, labels, rects, options.color);
    render_edges(*grid, graph.edges, rects, classes, scale, options.trim, options.max_label);

    if (options.color) color_node_borders(*grid, graph.nodes, rects);
    return Rendered{grid->render(), cut, {}};
}

}  // namespace

std::expected<Rendered, RenderError> draw_classic(const LayoutGraph& graph,
                                                  std::optional<std::string_view> dot_source,
                                                  const RenderOptions& options) {
    std::vector<std::string> labels;
    ScaleParams scale;
    if (!fit_labels(graph, options, labels, scale) || !dot_source)
        return draw_scaled(graph, labels, scale, options);
    auto second = layout(rewrite_labels(*dot_source, graph.nodes, labels), options.dot_limits);
    if (!second) return std::unexpected(std::move(second.error()));
    labels = node_labels(*second);
    scale = compute(second->bb, second->nodes, labels);
    return draw_scaled(*second, labels, scale, options);
}

}  // namespace kresto
