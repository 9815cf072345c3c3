// Running `dot -Tjson0` and reading its json0 output into the layout model.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "error.h"
#include "model.h"

namespace kresto {

// Runs `dot -Tjson0` (found through PATH) with the DOT text on its standard
// input and reads the result.
Result<LayoutGraph> layout(std::string_view dot_source);

// Reads a complete json0 document.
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

// A Graphviz spline: blank-separated points, with optional "s," and "e," items.
Result<EdgePos> parse_edge_pos(std::string_view text);

}  // namespace kresto
