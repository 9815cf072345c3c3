// Edge plans of the faithful drawing: which box each visible edge's line
// leaves and enters, its net (the lines that may share cells: one source
// fanning out, or one target fanned into), the sides and cells where its
// ends attach (ports of records and HTML-like labels included), and the
// growth of boxes so that every net on a side has a cell of its own.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "cell_geometry.h"
#include "model.h"
#include "room.h"
#include "semantics.h"

namespace kresto {

// How one visible edge is drawn: the box its line leaves (`from`) and the one
// it enters (`to`), its net, and where its arrowheads go.
struct EdgePlan {
    std::size_t edge = 0;
    std::size_t from = 0, to = 0;
    bool reversed = false;   // from is the edge's head
    bool arrow_to = false;   // an arrowhead into `to`
    bool arrow_from = false; // an arrowhead into `from`
    std::int32_t net = 0;
    std::string_view from_port, to_port;  // tailport/headport of `from` and `to`
};

// The plans of the visible edges, in edge order, with their nets: the lines
// of one source's single-headed edges may share cells (a fan-out), or those
// into one target (a fan-in), whichever groups more; everything else,
// parallel edges and loops has a line of its own. `net_style` gets each
// net's line style, by net number.
std::vector<EdgePlan> plan_edges(const LayoutGraph& graph, const Semantics& looks,
                                 std::vector<LineStyle>& net_style);

// The sides a line leaves and enters by: those that face each other.
std::pair<Side, Side> sides_of(const EdgePlan& p, const Room& room);

// Graphviz's spline in cells, running from `from` to `to`.
std::vector<CellPoint> guide_of(const EdgePlan& p, const Room& room);

// Twice the distance between two boxes' centres, across plus along.
std::uint64_t centre_distance(const CellRect& a, const CellRect& b);

// Where a node's label block starts in its box: its first row and left column.
GridPos label_origin(const CellRect& b, const TextBlock& label);

// A node's drawn tables (NodeLook::table) laid out in its box: filling the
// whole box when the node has no border, else inside the border with a
// blank column on either side.
HtmlDrawing tables_of(const CellRect& b, const NodeLook& look);

// Where one end of a line attaches: the side of its box, and the cells
// beside that side the line may use (empty: any of them).
struct Attach {
    Side side = Side::Bottom;
    std::vector<GridPos> cells;
};

// Where an end with `port` attaches to `box`, when the line would
// naturally use side `natural` and its other end is at `other`.
Attach attach_of(const CellRect& box, const NodeLook& look, std::string_view port, Side natural,
                 const CellRect& other);

// Both ends of a plan's line, and just their sides.
std::pair<Attach, Attach> attach_ends(const EdgePlan& p, const Room& room, const Semantics& looks);
std::pair<Side, Side> attach_sides(const EdgePlan& p, const Room& room, const Semantics& looks);

// Boxes grow along a side until every net attached there has a cell of its
// own with a blank between neighbours, and so do the cells of drawn tables
// that ports name (NodeLook::port_room). Returns whether any box grew.
bool grow_boxes(std::span<const EdgePlan> plans, const Room& room, Semantics& looks);

}  // namespace kresto
