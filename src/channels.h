// Lines between ranks, routed the way layered drawings route them: a line
// runs straight through every rank it passes, where Graphviz's spline
// passes it, and crosses each gap between two neighbouring ranks on a track
// (a row, when ranks are rows) of its own, or of its net next to the box
// the net gathers at. The tracks of a gap are dealt out by the left-edge
// algorithm, a line that comes down a column kept above one that goes on
// down the same column. Each line costs its length, and no search.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "cell_geometry.h"
#include "routes.h"
#include "spread.h"

namespace kresto {

struct ChannelLines {
    // Per job: its line as planned, or empty when the plan leaves it to
    // the router's own ways.
    std::vector<Polyline> lines;
    // The gaps that need more tracks than they have rows (columns, when
    // ranks are columns) for: unless the plan insists, `lines` are then
    // all empty, and a plan after inserting them does better.
    std::vector<GapRows> short_gaps;
};

// Plans the lines of `jobs` that run between boxes of different ranks (by
// `rank`, one per box) and leave and enter by the sides that face along
// the ranks' axis, on the router's obstacles alone: no line is placed yet.
// Ranks follow each other down the rows when `ranks_are_rows`, else along
// the columns. With `insist`, short gaps take the tracks they have room
// for, and the lines that find none are left out.
ChannelLines plan_channels(const Router& router, std::span<const RouteJob> jobs,
                           std::span<const CellRect> boxes, std::span<const std::int32_t> rank,
                           bool ranks_are_rows, bool insist);

}  // namespace kresto
