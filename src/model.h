// The layout as Graphviz reported it: points (1/72 inch), y growing upwards.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kresto {

struct Point {
    double x = 0.0;
    double y = 0.0;
};

struct BoundingBox {
    double llx = 0.0;
    double lly = 0.0;
    double urx = 0.0;
    double ury = 0.0;
};

enum class RankDir : std::uint8_t { TB = 0, BT = 1, LR = 2, RL = 3 };

enum class NodeShape : std::uint8_t { Box = 0, DoubleCircle = 1, Other = 2 };

struct Node {
    std::string name;
    std::string label;                     // escapes already replaced; may hold line feeds
    std::optional<std::string> fillcolor;  // verbatim; present-and-empty is possible
    std::uint64_t gvid = 0;
    Point pos;                             // centre
    double width = 0.0;                    // points
    double height = 0.0;                   // points
    NodeShape shape = NodeShape::Other;
};

struct Edge {
    std::uint64_t gvid = 0;
    std::size_t tail = 0;                  // index into LayoutGraph::nodes
    std::size_t head = 0;                  // index into LayoutGraph::nodes
    std::vector<Point> points;             // spline control points
    std::optional<Point> start;            // "s," point
    std::optional<Point> end;              // "e," point
    std::optional<std::string> label;      // never present-and-empty
    std::optional<Point> label_pos;
};

struct Subgraph {
    std::string name;                      // begins with "cluster_"
    std::string label;                     // verbatim
    std::optional<std::string> style;
    BoundingBox bb;
};

struct LayoutGraph {
    std::vector<Node> nodes;
    std::vector<Edge> edges;
    std::vector<Subgraph> subgraphs;
    BoundingBox bb;
    RankDir rankdir = RankDir::TB;
};

// Classifications of json0 attribute texts.
RankDir rankdir_from_text(std::string_view text);
NodeShape shape_from_text(std::string_view text);

}  // namespace kresto
