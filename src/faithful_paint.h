// Painting the faithful drawing: frames, boxes (with records' fields),
// lines with their junctions, crossings and arrowheads, and the labels, on
// a canvas of the placed drawing's size; and the graph's label beside the
// finished text.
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

// The graph's label in rows of its own above or below the drawing, a blank
// row between, set under the drawing's columns as labeljust asks, its lines
// shortened by `trim` to max_width: the text of both.
std::string with_graph_label(const CharGrid& drawing, GraphLabel label, std::string_view color,
                             std::optional<std::uint64_t> max_width, TrimStrategy trim);

}  // namespace kresto
