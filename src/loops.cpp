#include "loops.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <tuple>

namespace kresto {
namespace {

bool across(Side s) { return s == Side::Top || s == Side::Bottom; }  // a row of cells beside it

GridPos step(GridPos a, GridPos d, std::int64_t k) { return {a.row + k * d.row, a.col + k * d.col}; }

// The box's cell at the corner between sides a and b, if they share one.
std::optional<GridPos> corner(const CellRect& b, Side s1, Side s2) {
    if (across(s1) == across(s2)) return std::nullopt;
    const Side rows = across(s1) ? s1 : s2, cols = across(s1) ? s2 : s1;
    const auto r0 = static_cast<std::int64_t>(b.row), c0 = static_cast<std::int64_t>(b.col);
    return GridPos{rows == Side::Top ? r0 : r0 + static_cast<std::int64_t>(b.height) - 1,
                   cols == Side::Left ? c0 : c0 + static_cast<std::int64_t>(b.width) - 1};
}

// The i-th loop round corner cell k, leaving by the side facing u and
// entering by the one facing v, as its corners: out of the first side 1 + 2i
// cells from the corner, 2 + 2i cells beyond both sides, and in by the
// second 1 + 2i cells from the corner.
std::array<GridPos, 5> loop_corners(GridPos k, GridPos u, GridPos v, std::int64_t i) {
    const std::int64_t a = 1 + 2 * i, d = 2 + 2 * i;
    return {step(step(k, u, 1), v, -a), step(step(k, u, d), v, -a), step(step(k, u, d), v, d),
            step(step(k, u, -a), v, d), step(step(k, u, -a), v, 1)};
}

// Whether the obstacles let a line take the loop through `corners` (its
// ends aside, which lie beside the box): straight on between the corners,
// turning at those between its ends.
bool open_loop(const Router& router, std::span<const GridPos> corners) {
    for (std::size_t t = 1; t < corners.size(); ++t) {
        if (!router.open_between(corners[t - 1], corners[t])) return false;
        if (t + 1 < corners.size() && !router.open_turn(corners[t])) return false;
    }
    return true;
}

// The nearest line between two rows (columns, for `rows` false) at or past
// `from` going `dir`, that no box spans: blank rows inserted there stretch
// no box.
std::int64_t clean_gap(std::span<const CellRect> boxes, std::int64_t from, std::int64_t dir, bool rows, std::int64_t size) {
    for (std::int64_t at = from; at > 0 && at < size; at += dir) {
        const bool spanned = std::any_of(boxes.begin(), boxes.end(), [&](const CellRect& b) {
            const auto lo = static_cast<std::int64_t>(rows ? b.row : b.col);
            const std::int64_t hi = lo + static_cast<std::int64_t>(rows ? b.height : b.width) - 1;
            return lo < at && at <= hi;
        });
        if (!spanned) return at;
    }
    return std::clamp<std::int64_t>(from, 0, size);
}

}  // namespace

LoopLines plan_loops(const Router& router, std::span<const RouteJob> jobs, std::span<const CellRect> boxes) {
    LoopLines out;
    out.lines.resize(jobs.size());
    // The loops of each box and pair of sides, the tightest first.
    std::vector<std::tuple<std::size_t, Side, Side, double, std::size_t>> loops;
    for (std::size_t j = 0; j < jobs.size(); ++j) {
        const RouteJob& job = jobs[j];
        if (job.from != job.to || job.from >= boxes.size() || !corner(boxes[job.from], job.from_side, job.to_side)) continue;
        const CellRect& b = boxes[job.from];
        const double cr = static_cast<double>(b.row) + static_cast<double>(b.height) / 2;
        const double cc = static_cast<double>(b.col) + static_cast<double>(b.width) / 2;
        double reach = 0;
        for (const CellPoint& p : job.guide) reach = std::max(reach, std::abs(p.row - cr) + std::abs(p.col - cc));
        loops.emplace_back(job.from, job.from_side, job.to_side, reach, j);
    }
    std::sort(loops.begin(), loops.end());
    std::vector<Polyline> planned(jobs.size());
    for (std::size_t i = 0; i < loops.size();) {
        const auto [box, exit, entry, reach, first] = loops[i];
        std::size_t j = i;
        while (j < loops.size() && std::get<0>(loops[j]) == box && std::get<1>(loops[j]) == exit &&
               std::get<2>(loops[j]) == entry)
            ++j;
        const CellRect& b = boxes[box];
        const GridPos k = *corner(b, exit, entry);
        const GridPos u = side_step(exit), v = side_step(entry);
        const auto exit_cells = static_cast<std::int64_t>(across(exit) ? b.width : b.height) - 2;
        const auto entry_cells = static_cast<std::int64_t>(across(entry) ? b.width : b.height) - 2;
        const auto count = static_cast<std::int64_t>(j - i);
        std::int64_t fitted = 0;
        for (; fitted < count; ++fitted) {
            const std::int64_t a = 1 + 2 * fitted;
            if (a > exit_cells || a > entry_cells) break;
            const std::array<GridPos, 5> corners = loop_corners(k, u, v, fitted);
            if (!open_loop(router, corners)) break;
            planned[std::get<4>(loops[i + static_cast<std::size_t>(fitted)])] = Polyline::through(corners);
        }
        if (fitted < count && 1 + 2 * fitted <= std::min(exit_cells, entry_cells)) {
            // Short of room beyond the sides: two rows or columns a loop,
            // beyond the ring round the box.
            const std::int64_t more = 2 * (count - fitted) + 2;
            for (const GridPos d : {u, v}) {
                const bool rows = d.row != 0;
                const std::int64_t size = static_cast<std::int64_t>(rows ? router.height() : router.width());
                const GridPos ring = step(k, d, d.row + d.col > 0 ? 2 : 1);
                (rows ? out.rows : out.cols).push_back(
                    {clean_gap(boxes, rows ? ring.row : ring.col, d.row + d.col, rows, size), more});
            }
        }
        i = j;
    }
    if (out.rows.empty() && out.cols.empty()) out.lines = std::move(planned);
    return out;
}

}  // namespace kresto
