// A layout written by hand for the tests, as Graphviz would report it.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model.h"

namespace kresto {
namespace {

// A layout written by hand, in points, y up, as Graphviz would report it.
struct Layout {
    LayoutGraph g;

    Layout(double w, double h, RankDir dir = RankDir::TB, bool directed = true) {
        g.bb = {0, 0, w, h};
        g.rankdir = dir;
        g.directed = directed;
    }
    Layout& node(std::string name, double x, double y, Attrs attrs = {}) {
        Node n;
        n.name = name;
        n.label = name;
        n.pos = {x, y};
        n.width = 54;
        n.height = 36;
        n.gvid = g.nodes.size();
        n.attrs = std::move(attrs);
        g.nodes.push_back(std::move(n));
        return *this;
    }
    // An edge with a straight spline between the centres (a loop bulges right).
    Layout& edge(std::size_t t, std::size_t h, Attrs attrs = {}, std::optional<std::string> label = {},
                 std::optional<Point> lp = {}) {
        Edge e;
        e.tail = t;
        e.head = h;
        const Point a = g.nodes[t].pos, b = g.nodes[h].pos;
        if (t == h) {
            e.points = {a, {a.x + 50, a.y + 20}, {a.x + 50, a.y - 20}, a};
        } else {
            e.points = {a, {(2 * a.x + b.x) / 3, (2 * a.y + b.y) / 3}, {(a.x + 2 * b.x) / 3, (a.y + 2 * b.y) / 3}, b};
        }
        e.attrs = std::move(attrs);
        e.label = std::move(label);
        e.label_pos = lp;
        e.gvid = g.edges.size();
        g.edges.push_back(std::move(e));
        return *this;
    }
    Layout& cluster(std::string name, BoundingBox bb, std::vector<std::size_t> members, Attrs attrs = {}) {
        Subgraph s;
        s.name = name;
        s.label = name;
        s.bb = bb;
        s.nodes = std::move(members);
        s.attrs = std::move(attrs);
        g.clusters.push_back(std::move(s));
        return *this;
    }
};

}  // namespace
}  // namespace kresto
