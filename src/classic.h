// The classic drawing: what the Python module returns. Node labels are
// shortened to max_label and, when the drawing is wider than max_width, to
// the room of their nodes, with the graph laid out again for the shortened
// labels when its DOT text is at hand; then clusters, nodes and edges are
// drawn in that order on a canvas cut at max_width, and node borders
// coloured when colour is on.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "model.h"
#include "options.h"

namespace kresto {

// The classic drawing of a laid-out graph. `dot_source` is the DOT text the
// layout came from: when width fitting shortens a label it is rewritten
// (rewrite_labels) and laid out a second time, and an error of that layout
// is returned unchanged. Without it, shortened labels are drawn in the boxes
// of this layout.
std::expected<Rendered, RenderError> draw_classic(const LayoutGraph& graph,
                                                  std::optional<std::string_view> dot_source,
                                                  const RenderOptions& options);

// The DOT text with the quoted label attribute of every node whose display
// label differs from its own label replaced by the display label.
std::string rewrite_labels(std::string_view dot_source, std::span<const Node> nodes,
                           std::span<const std::string> labels);

}  // namespace kresto
