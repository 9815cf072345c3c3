// Reading Graphviz json0 output into the layout model.
#pragma once

#include <string_view>
#include <vector>

#include "error.h"
#include "model.h"
#include "value_text.h"

namespace kresto {

// Reads a complete json0 document in one pass of the JSON reader, straight
// into the model: no document tree is built. Fails with the first fault:
// a JSON syntax fault (the reader's description, line and column), then
// the graph's box, then the objects in order, then the edges.
// A string holding a raw control byte, which dot writes for some labels,
// is read as if the byte were escaped.
Result<LayoutGraph> parse_json0(std::string_view text);

// Every json0 document of the text, in order, as dot writes them for a DOT
// text of several graphs: each read as parse_json0 reads one, with white
// space between; none for a text of white space alone.
Result<std::vector<LayoutGraph>> parse_json0_each(std::string_view text);

}  // namespace kresto
