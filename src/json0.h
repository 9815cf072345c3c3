// Reading Graphviz json0 output into the layout model, and the Graphviz
// value notations inside it: points, boxes and splines.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "error.h"
#include "model.h"

namespace kresto {

// Reads a complete json0 document in one pass of the JSON reader, straight
// into the model: no document tree is built. Fails with the first fault:
// a JSON syntax fault (the reader's description, line and column), then
// the graph's box, then the objects in order, then the edges.
Result<LayoutGraph> parse_json0(std::string_view text);

// "x,y"
Result<Point> parse_pos(std::string_view text);

// "llx,lly,urx,ury"
Result<BoundingBox> parse_bb(std::string_view text);

struct EdgePos {
    std::vector<Point> points;
    std::optional<Point> start;
    std::optional<Point> end;
};

// A Graphviz spline list: splines separated by ";" (where dot concentrates
// edges), each of blank-separated points with optional "s," and "e," items.
// The points are those of the first spline; the start point comes from the
// first spline that has one, the end point from the last spline that has
// one. Within a spline a later "s," or "e," item replaces an earlier one.
Result<EdgePos> parse_edge_pos(std::string_view text);

}  // namespace kresto
