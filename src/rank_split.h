// Splitting the wide ranks of a top-down layout over more ranks, for a
// drawing too wide for its screen whose wide ranks are not made of leaves
// alone (the leaves are what Graphviz's `unflatten` staggers). The nodes of
// a wide rank go in turn, in their order across it, to the ranks it is split
// into, as `unflatten` staggers leaves. The edges between nodes then ask for
// the distance in ranks this gives them: invisible edges with that minimum
// length, added to the graph's text for `dot` to lay it out again. Ranks
// stay in their order, and so do the nodes of each. Also what the ranks
// alone tell of the widths other reshapings can reach.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "model.h"

namespace kresto {

// The width of the widest rank, counting only the nodes that staggering
// leaves does not move: those with more than one edge in or more than one
// out, loops aside. `cells[i]` is node i's width with its gap.
std::uint64_t widest_fixed_rank(const LayoutGraph& graph, std::span<const std::uint64_t> cells);

// The least width of the drawing with its ranks turned to run left to
// right: each rank as wide as its widest node, and `between` cells between
// ranks, for the lines that join them.
std::uint64_t turned_width(const LayoutGraph& graph, std::span<const std::uint64_t> cells, std::uint64_t between);

// The statements that split each rank wider than `budget` cells (node i
// taking `cells[i]`) over as many ranks as it needs to be no wider, its
// nodes in turn across it. Empty when no rank is split: when none is wider,
// when the ranks run across the drawing (left to right or right to left),
// when the graph is strict (an edge statement would join the edge already
// there, and hide it), or when the split would make the layout many times
// as large (its nodes and the ranks its edges pass), which dot would take
// many times as long to lay out. A rank that holds an edge between two of its
// nodes, or a node whose name no DOT string holds, is not split; edges
// that do not constrain ranks (constraint=false) ask for nothing.
std::string split_ranks(const LayoutGraph& graph, std::span<const std::uint64_t> cells, std::uint64_t budget);

}  // namespace kresto
