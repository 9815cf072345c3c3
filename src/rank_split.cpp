#include "rank_split.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "ascii_case.h"
#include "disjoint_sets.h"
#include "dot_text.h"

namespace kresto {
namespace {

// A node's rank and place across it in the layout.
struct Ranked {
    std::size_t rank = 0;
    double across = 0.0;
};

// A coordinate as it sorts: a point Graphviz could not place counts as 0.
double finite(double v) { return std::isfinite(v) ? v : 0.0; }

// Each node's rank, counted from the first the edges leave (the top for
// top-down, the left for left to right, and so on): the nodes of one rank
// share the centre Graphviz gave them along the ranks.
std::vector<Ranked> ranks_of(const LayoutGraph& graph, std::size_t& count) {
    const bool across_x = graph.rankdir == RankDir::TB || graph.rankdir == RankDir::BT;
    const bool backwards = graph.rankdir == RankDir::TB || graph.rankdir == RankDir::RL;  // y grows upwards
    std::vector<double> levels;
    levels.reserve(graph.nodes.size());
    for (const Node& n : graph.nodes) {
        const double along = finite(across_x ? n.pos.y : n.pos.x);
        levels.push_back(backwards ? -along : along);
    }
    std::vector<double> distinct = levels;
    std::ranges::sort(distinct);
    // Centres within a hundredth of a point are one rank: json0 rounds them.
    auto last = std::ranges::unique(distinct, [](double a, double b) { return b - a < 0.01; });
    distinct.erase(last.begin(), last.end());
    count = distinct.size();
    std::vector<Ranked> out;
    out.reserve(graph.nodes.size());
    for (std::size_t i = 0; i < graph.nodes.size(); ++i) {
        const auto at = std::ranges::upper_bound(distinct, levels[i] + 0.01);
        const Point& at_point = graph.nodes[i].pos;
        out.push_back({static_cast<std::size_t>(at - distinct.begin()) - 1, finite(across_x ? at_point.x : at_point.y)});
    }
    return out;
}

// Each node's connected part: the least index of the nodes it is joined to
// by edges.
std::vector<std::size_t> connected_parts(const LayoutGraph& graph) {
    DisjointSets parts(graph.nodes.size());
    for (const Edge& e : graph.edges)
        if (e.tail < parts.size() && e.head < parts.size()) parts.join(e.tail, e.head);
    std::vector<std::size_t> out(parts.size());
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = parts.root(i);
    return out;
}

// Whether the edge holds its ends' ranks apart, as Graphviz reads
// `constraint`: not when it is "false", "no" or a number that is 0.
bool constrains(const Edge& e) {
    const auto c = find_attr(e.attrs, "constraint");
    if (!c) return true;
    if (equals_ignoring_ascii_case(*c, "false") || equals_ignoring_ascii_case(*c, "no")) return false;
    return c->empty() || !std::ranges::all_of(*c, [](char d) { return d == '0'; });
}

// Graphviz lays an edge out over every rank it passes, one point a rank:
// a layout holds its nodes and those points. A split may make it at most
// kMostGrowth times as large, or kSmallLayout, whichever is more; beyond
// that a layout takes dot many times as long as the first (a wide DAG of
// 2,000 nodes with long edges grew 80 times, and took minutes).
constexpr std::uint64_t kMostGrowth = 4;
constexpr std::uint64_t kSmallLayout = 2000;

// Whether the layout with each node on rank `level[i]` is too large beside
// the one with ranks as `ranked` says.
bool too_long(const LayoutGraph& graph, const std::vector<Ranked>& ranked, const std::vector<std::size_t>& level) {
    // The ranks strictly between two.
    const auto passed = [](std::size_t a, std::size_t b) -> std::uint64_t { return a > b + 1 ? a - b - 1 : b > a + 1 ? b - a - 1 : 0; };
    std::uint64_t before = graph.nodes.size(), after = graph.nodes.size();
    for (const Edge& e : graph.edges) {
        if (e.tail >= graph.nodes.size() || e.head >= graph.nodes.size()) continue;
        before += passed(ranked[e.tail].rank, ranked[e.head].rank);
        after += passed(level[e.tail], level[e.head]);
    }
    return after > std::max(kMostGrowth * before, kSmallLayout);
}

}  // namespace

std::uint64_t widest_fixed_rank(const LayoutGraph& graph, std::span<const std::uint64_t> cells) {
    std::size_t count = 0;
    const std::vector<Ranked> ranked = ranks_of(graph, count);
    std::vector<std::uint32_t> in(graph.nodes.size()), out(graph.nodes.size());
    for (const Edge& e : graph.edges) {
        if (e.tail == e.head || e.tail >= graph.nodes.size() || e.head >= graph.nodes.size()) continue;
        ++out[e.tail];
        ++in[e.head];
    }
    std::vector<std::uint64_t> widths(count);
    for (std::size_t i = 0; i < graph.nodes.size() && i < cells.size(); ++i)
        if (in[i] > 1 || out[i] > 1) widths[ranked[i].rank] += cells[i];
    return widths.empty() ? 0 : std::ranges::max(widths);
}

std::uint64_t turned_width(const LayoutGraph& graph, std::span<const std::uint64_t> cells, std::uint64_t between) {
    std::size_t count = 0;
    const std::vector<Ranked> ranked = ranks_of(graph, count);
    // Graphviz lays each connected part out on its own, and puts the parts
    // beside each other across the ranks: the widest part is the width.
    const std::vector<std::size_t> part = connected_parts(graph);
    std::vector<std::pair<std::size_t, std::size_t>> keys;  // (part, rank) of each node
    keys.reserve(graph.nodes.size());
    for (std::size_t i = 0; i < graph.nodes.size(); ++i) keys.emplace_back(part[i], ranked[i].rank);
    std::vector<std::size_t> order(keys.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::ranges::sort(order, [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    std::uint64_t widest = 0, part_width = 0, rank_width = 0;
    for (std::size_t k = 0; k < order.size(); ++k) {
        const std::size_t i = order[k];
        rank_width = std::max(rank_width, i < cells.size() ? cells[i] : 0);
        const bool rank_ends = k + 1 == order.size() || keys[order[k + 1]] != keys[i];
        const bool part_ends = k + 1 == order.size() || keys[order[k + 1]].first != keys[i].first;
        if (rank_ends) {
            part_width += rank_width + (part_ends ? 0 : between);
            rank_width = 0;
        }
        if (part_ends) {
            widest = std::max(widest, part_width);
            part_width = 0;
        }
    }
    return widest;
}

std::string split_ranks(const LayoutGraph& graph, std::span<const std::uint64_t> cells, std::uint64_t budget) {
    if (graph.strict || budget == 0 || cells.size() < graph.nodes.size()) return {};
    if (graph.rankdir != RankDir::TB && graph.rankdir != RankDir::BT) return {};
    std::size_t count = 0;
    const std::vector<Ranked> ranked = ranks_of(graph, count);
    // Which ranks may be split, and how wide each is.
    std::vector<std::uint64_t> widths(count);
    std::vector<std::size_t> sizes(count, 0);  // nodes a rank
    std::vector<bool> whole(count, false);
    std::vector<std::optional<std::string>> ids;
    ids.reserve(graph.nodes.size());
    for (std::size_t i = 0; i < graph.nodes.size(); ++i) {
        widths[ranked[i].rank] += cells[i];
        ++sizes[ranked[i].rank];
        ids.push_back(dot_id(graph.nodes[i].name));
        if (!ids.back()) whole[ranked[i].rank] = true;
    }
    for (const Edge& e : graph.edges)
        if (e.tail < graph.nodes.size() && e.head < graph.nodes.size() && e.tail != e.head &&
            ranked[e.tail].rank == ranked[e.head].rank)
            whole[ranked[e.tail].rank] = true;
    // Each rank's first new rank, and the node's new rank: its place in the
    // rank's order, counted round the ranks the rank is split into.
    std::vector<std::size_t> first(count + 1, 0);
    bool split = false;
    for (std::size_t r = 0; r < count; ++r) {
        // (No more ranks than nodes: one more would hold none.)
        const std::uint64_t parts =
            whole[r] ? 1 : std::clamp<std::uint64_t>((widths[r] + budget - 1) / budget, 1, std::max<std::size_t>(sizes[r], 1));
        split = split || parts > 1;
        first[r + 1] = first[r] + parts;
    }
    if (!split) return {};
    std::vector<std::size_t> order(graph.nodes.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::ranges::sort(order, [&](std::size_t a, std::size_t b) {
        if (ranked[a].rank != ranked[b].rank) return ranked[a].rank < ranked[b].rank;
        return ranked[a].across < ranked[b].across;
    });
    std::vector<std::size_t> level(graph.nodes.size());
    for (std::size_t k = 0, seen = 0; k < order.size(); ++k) {
        const std::size_t i = order[k], r = ranked[i].rank;
        if (k > 0 && ranked[order[k - 1]].rank != r) seen = 0;
        const std::size_t parts = first[r + 1] - first[r];
        level[i] = first[r] + seen++ % parts;
    }
    if (too_long(graph, ranked, level)) return {};
    const std::string_view op = graph.directed ? " -> " : " -- ";
    std::string out;
    for (const Edge& e : graph.edges) {
        if (e.tail >= graph.nodes.size() || e.head >= graph.nodes.size() || !constrains(e)) continue;
        const std::size_t upper = level[e.tail] <= level[e.head] ? e.tail : e.head;
        const std::size_t lower = upper == e.tail ? e.head : e.tail;
        const std::size_t apart = level[lower] - level[upper];
        if (apart < 2 || !ids[upper] || !ids[lower]) continue;
        out.append(*ids[upper]).append(op).append(*ids[lower]);
        out.append(" [style=invis, minlen=").append(std::to_string(apart)).append("];\n");
    }
    return out;
}

}  // namespace kresto
