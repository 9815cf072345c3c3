// Placing the faithful drawing: the looks of the graph, the plans of its
// edges, the room (boxes, frames and gaps in cells) and every line routed
// through it, before anything is painted.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "edge_plans.h"
#include "model.h"
#include "options.h"
#include "room.h"
#include "routes.h"
#include "semantics.h"

namespace kresto {

// Everything placed before painting.
struct Placement {
    Semantics looks;
    std::vector<LineStyle> net_style;
    std::vector<EdgePlan> plans;
    Room room;
    std::vector<std::optional<Polyline>> routes;
    std::vector<std::pair<Side, Side>> sides;
};

// Reads the graph's looks, plans its edges, makes room and routes every
// line: lines between ranks on the tracks of the gaps between ranks, loops
// round their boxes' corners, then every other line in a fixed order, short
// lines first, loops last. A line that finds no way gets more room round
// it; lines of different nets never merge. `spread`: how much of the
// layout's room across the ranks is kept (see RoomPlan::solve).
std::expected<Placement, RenderError> place_drawing(const LayoutGraph& graph, const RenderOptions& options,
                                                    double spread = 1.0);

// A cluster's label as its frame shows it: " label " in the top edge
// between the corners, trimmed when the frame is narrower than that; and
// the cells it takes.
std::string frame_label(const Room& room, std::size_t c, const Semantics& looks, TrimStrategy trim);
std::uint64_t frame_label_cells(const Room& room, std::size_t c, const Semantics& looks, TrimStrategy trim);

}  // namespace kresto
