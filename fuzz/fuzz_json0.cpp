// Fuzz target: the json0 reader and its value notations, on any bytes.
//
// A layout read must keep the model's promises (edges and clusters name
// nodes and clusters that exist), and a leading byte-order mark, which the
// JSON reader skips, must change nothing: with and without it the input
// fails both times or gives the same layout.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "graphviz.h"

namespace {

// Two NaNs count as equal here, since plain == would make a layout with a NaN coordinate differ
// from an identical second reading. The overloads below bring their coordinates down to this one.
bool same(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || a == b;
}
bool same(const kresto::Point& a, const kresto::Point& b) { return same(a.x, b.x) && same(a.y, b.y); }
// Two empty values are equal. The has_value comparison comes first, so once `!a` is false both
// hold a point and both can be dereferenced.
bool same(const std::optional<kresto::Point>& a, const std::optional<kresto::Point>& b) {
    return a.has_value() == b.has_value() && (!a || same(*a, *b));
}
bool same(const kresto::BoundingBox& a, const kresto::BoundingBox& b) {
    return same(a.llx, b.llx) && same(a.lly, b.lly) && same(a.urx, b.urx) && same(a.ury, b.ury);
}

// The list sizes are compared before any element, because the loops below take their bound from
// `a` and index `b` with it. Order counts: the same nodes in another order make the layouts
// differ.
bool same(const kresto::LayoutGraph& a, const kresto::LayoutGraph& b) {
    if (!same(a.bb, b.bb) || a.rankdir != b.rankdir || a.nodes.size() != b.nodes.size() ||
        a.edges.size() != b.edges.size() || a.subgraphs.size() != b.subgraphs.size() ||
        a.directed != b.directed || a.attrs != b.attrs || a.clusters.size() != b.clusters.size())
        return false;
    for (std::size_t i = 0; i < a.clusters.size(); ++i) {
        const auto& x = a.clusters[i];
        const auto& y = b.clusters[i];
        if (x.name != y.name || x.attrs != y.attrs || x.nodes != y.nodes ||
            x.children != y.children || !same(x.bb, y.bb))
            return false;
    }
    for (std::size_t i = 0; i < a.nodes.size(); ++i) {
        const auto& x = a.nodes[i];
        const auto& y = b.nodes[i];
        if (x.name != y.name || x.label != y.label || x.fillcolor != y.fillcolor ||
            x.gvid != y.gvid || !same(x.pos, y.pos) || !same(x.width, y.width) ||
            !same(x.height, y.height) || x.shape != y.shape || x.attrs != y.attrs)
            return false;
    }
    for (std::size_t i = 0; i < a.edges.size(); ++i) {
        const auto& x = a.edges[i];
        const auto& y = b.edges[i];
        if (x.gvid != y.gvid || x.tail != y.tail || x.head != y.head ||
            x.points.size() != y.points.size() || !same(x.start, y.start) ||
            !same(x.end, y.end) || x.label != y.label || !same(x.label_pos, y.label_pos))
            return false;
        // The point counts were found equal just above, so k stays within both lists.
        for (std::size_t k = 0; k < x.points.size(); ++k)
            if (!same(x.points[k], y.points[k])) return false;
    }
    for (std::size_t i = 0; i < a.subgraphs.size(); ++i) {
        const auto& x = a.subgraphs[i];
        const auto& y = b.subgraphs[i];
        if (x.name != y.name || x.label != y.label || x.style != y.style || !same(x.bb, y.bb))
            return false;
    }
    return true;
}

}  // namespace

// An empty input is not turned away: it goes through the same checks as an empty document.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const auto graph = kresto::parse_json0(text);
    if (graph) {
        // Edges must only name nodes that exist: drawing indexes by them.
        for (const kresto::Edge& edge : graph->edges) {
            // Tail and head are positions in the node list: with 3 nodes, 2 passes and 3 aborts,
            // and with no nodes a single edge is enough to abort.
            if (edge.tail >= graph->nodes.size() || edge.head >= graph->nodes.size()) std::abort();
        }
        for (const kresto::Subgraph& cluster : graph->clusters) {
            // The two lists have different bounds: `nodes` indexes the graph's nodes, `children`
            // its clusters.
            for (std::size_t n : cluster.nodes)
                if (n >= graph->nodes.size()) std::abort();
            for (std::size_t c : cluster.children)
                if (c >= graph->clusters.size()) std::abort();
        }
    } else if (graph.error().text().empty()) {
        // A refused document must say why, so an error with empty text counts as a failure too.
        std::abort();
    }

    // An input that already begins with the mark is left out, as it would then carry two.
    if (!text.starts_with("\xEF\xBB\xBF")) {
        const std::string marked = "\xEF\xBB\xBF" + std::string(text);
        const auto again = kresto::parse_json0(marked);
        if (graph.has_value() != again.has_value()) std::abort();
        // The line above has settled that both readings succeeded or both failed, so testing
        // `graph` alone is enough before dereferencing `again`.
        if (graph && !same(*graph, *again)) std::abort();
    }

    // The attribute notations on their own.
    (void)kresto::parse_pos(text);
    (void)kresto::parse_bb(text);
    (void)kresto::parse_edge_pos(text);
    return 0;
}
