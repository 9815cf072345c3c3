// Painting the faithful drawing: frames, boxes (with records' fields),
// lines with their junctions, crossings and arrowheads, and the labels, on
// a canvas of the placed drawing's size; and the graph's label beside the
// finished drawing.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "faithful_place.h"
#include "grid.h"
#include "model.h"
#include "options.h"
#include "semantics.h"

namespace kresto {

// The placed drawing painted on a canvas of its room's size, in colour when
// the options ask for it.
std::expected<CharGrid, RenderError> paint_drawing(const LayoutGraph& graph, const Placement& w,
                                                   const RenderOptions& options);

// The drawing with the graph's label in rows of its own above or below it,
// a blank row between, set under the drawing's columns as labeljust asks,
// in `color` when one is given, its lines shortened by `trim` to max_width.
// The drawing as it is when there is no label, or no room for both.
CharGrid with_graph_label(CharGrid drawing, GraphLabel label, std::optional<RGB> color,
                          std::optional<std::uint64_t> max_width, TrimStrategy trim);

}  // namespace kresto
