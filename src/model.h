// The layout as Graphviz reported it: points (1/72 inch), y growing upwards.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

// Every member of a json0 object whose value is a JSON string, verbatim (no
// escape replaced), in document order. The drawings that need more than the
// typed fields below look attributes up here; reading them never fails.
using Attrs = std::vector<std::pair<std::string, std::string>>;

// The value of the first attribute named `key`, if any.
std::optional<std::string_view> find_attr(const Attrs& attrs, std::string_view key);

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
    Attrs attrs;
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
    Attrs attrs;
};

struct Subgraph {
    std::string name;                      // begins with "cluster_" in `subgraphs`
    std::string label;                     // verbatim
    std::optional<std::string> style;
    BoundingBox bb;
    Attrs attrs;
    std::vector<std::size_t> nodes;        // member nodes, indices into LayoutGraph::nodes
    std::vector<std::size_t> children;     // nested clusters, indices into LayoutGraph::clusters
};

struct LayoutGraph {
    std::vector<Node> nodes;
    std::vector<Edge> edges;
    std::vector<Subgraph> subgraphs;       // the clusters as classic draws them
    BoundingBox bb;
    RankDir rankdir = RankDir::TB;
    // What the faithful drawing reads beyond the above.
    bool directed = true;                  // top-level "directed"
    Attrs attrs;                           // the graph's own string attributes
    // Every cluster Graphviz laid out, whatever its name: each element of
    // "objects" below "_subgraph_cnt" that has a readable "bb", in order.
    std::vector<Subgraph> clusters;
};

// Classifications of json0 attribute texts.
RankDir rankdir_from_text(std::string_view text);
NodeShape shape_from_text(std::string_view text);

}  // namespace kresto
