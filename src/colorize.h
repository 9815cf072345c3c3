// Colouring the border cells of node boxes on the canvas.
#pragma once

#include <span>

#include "grid.h"
#include "model.h"
#include "scale.h"

namespace kresto {

// Paints the border cells of each node's rectangle (one per node; only the
// first min(nodes, rects) count) in its fill colour, in node order, so that
// where boxes share cells the later node's colour wins. Nodes without a
// fill colour, or whose colour has no ANSI form, are left alone; the grid's
// encoder writes the escape sequences (of 16 colours, for this drawing) as
// it renders.
void color_node_borders(CharGrid& grid, std::span<const Node> nodes,
                        std::span<const CellRect> rects);

}  // namespace kresto
