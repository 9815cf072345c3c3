// Loops, the lines from a box back to itself, drawn as rectangles nested
// round the corner between the two sides they leave and enter by: the first
// two cells out from the box, each next one two cells further out, so that
// none crosses another. Each costs its length, and no search.
#pragma once

#include <span>
#include <vector>

#include "cell_geometry.h"
#include "routes.h"
#include "spread.h"

namespace kresto {

struct LoopLines {
    // Per job: its loop as planned, or empty for jobs that are not loops,
    // or that the plan leaves to the router's own ways.
    std::vector<Polyline> lines;
    // Rows and columns to insert where the loops need more room than there
    // is beside their boxes; when any are, `lines` are all empty.
    std::vector<GapRows> rows, cols;
};

// Plans the loops among `jobs` whose two sides share a corner, on the
// router's obstacles alone (no line placed yet).
LoopLines plan_loops(const Router& router, std::span<const RouteJob> jobs, std::span<const CellRect> boxes);

}  // namespace kresto
