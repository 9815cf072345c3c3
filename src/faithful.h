// The faithful drawing: a picture of the layout from which a reader can read
// the graph back (every edge one traceable line, nothing hidden, DOT's own
// edge meaning), as the `kresto` command shows it.
#pragma once

#include <expected>
#include <string>

#include "model.h"
#include "pipeline.h"

namespace kresto {

// The faithful drawing of a laid-out graph: one line per canvas row, each
// ended by a line feed.
std::expected<std::string, RenderError> draw_faithful(const LayoutGraph& graph,
                                                      const RenderOptions& options);

}  // namespace kresto
