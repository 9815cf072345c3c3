// Drawing node boxes and cluster frames.
#pragma once

#include <span>
#include <string>

#include "grid.h"
#include "model.h"
#include "scale.h"

namespace kresto {

// Boxes with centred display labels in the node rectangles (one per node,
// from ScaleParams::node_rect; only the first min(nodes, labels, rects)
// count); `color` selects the plain light border (colour comes later as
// escapes) over border styles from fill colours.
void render_nodes(CharGrid& grid, std::span<const Node> nodes,
                  std::span<const std::string> labels, std::span<const CellRect> rects,
                  bool color);

// Dashed cluster frames with their labels set into the top edge.
void render_subgraphs(CharGrid& grid, std::span<const Subgraph> subgraphs,
                      const ScaleParams& scale);

}  // namespace kresto
