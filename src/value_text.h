// The Graphviz value notations inside json0 attribute texts: numbers,
// points, boxes and splines.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "model.h"

namespace kresto {

// A decimal floating-point number: sign, digits with an optional point,
// optional exponent; or inf / infinity / nan in any case. No blanks. Out of
// range gives infinity or zero. Fails with the reason alone, for the caller
// to place: "cannot parse float from empty string" or "invalid float literal".
std::expected<double, std::string> parse_number(std::string_view text);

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
