// Reading Graphviz json0 output into the layout model.
#pragma once

#include <string_view>

#include "error.h"
#include "model.h"
#include "value_text.h"

namespace kresto {

// Reads a complete json0 document in one pass of the JSON reader, straight
// into the model: no document tree is built. Fails with the first fault:
// a JSON syntax fault (the reader's description, line and column), then
// the graph's box, then the objects in order, then the edges.
Result<LayoutGraph> parse_json0(std::string_view text);

}  // namespace kresto
