// Colouring the border cells of node boxes in the rendered text.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "model.h"
#include "scale.h"

namespace kresto {

// Wraps each node's border cells in the ANSI sequence of its fill colour.
std::string colorize(std::string_view text, std::span<const Node> nodes,
                     std::span<const CellRect> rects);

}  // namespace kresto
