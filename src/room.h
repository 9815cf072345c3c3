// Making room: Graphviz's points mapped to cells through a monotone,
// piecewise-linear function per axis, stretched wherever boxes, labels and the
// lines that pass between them need more cells than the plain scale gives.
// Packed to fit a width, each rank has a function of its own across the
// ranks, and the lines between two ranks go from the one to the other.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "cell_geometry.h"
#include "model.h"
#include "semantics.h"

namespace kresto {

// A monotone map from a coordinate in points to a cell coordinate: linear
// between the keys, and at `scale` points a cell beyond them.
struct AxisMap {
    std::vector<double> keys;          // ascending, distinct
    std::vector<std::int64_t> cells;   // cell of each key, ascending
    double scale = 8.0;                // points per cell beyond the keys
    // Optional, to find keys faster: the keys' span cut into equal parts,
    // and for each cut the number of keys at or before it (see index_keys).
    std::vector<std::uint32_t> cuts;
    double at(double p) const;         // fractional cell
    std::int64_t cell(double p) const;
    void index_keys();                 // makes `cuts` for the keys as they are
};

// Graphviz's splines of a layout's edges as polylines in points, in one pool.
struct Splines {
    std::vector<Point> points;
    std::vector<std::size_t> first;  // edge e's points are [first[e], first[e + 1])
    // Edge e's polyline: empty when hidden.
    std::span<const Point> of(std::size_t e) const {
        return std::span<const Point>(points).subspan(first[e], first[e + 1] - first[e]);
    }
};

// The maps across the ranks of a room packed band by band: the bands (a
// rank's boxes and labels) in the order they follow each other, each with
// the map of its group (bands that frames hold together share one). Between
// two bands, a point's cell goes from the one's map to the other's.
struct BandMaps {
    std::vector<double> lo, hi;         // per band: its extent along the ranks (x, or -y)
    std::vector<std::uint32_t> group;   // per band: its map
    std::vector<AxisMap> maps;

    bool empty() const { return maps.empty(); }
    // The fractional cell across the ranks of `across` at `along`.
    double at(double across, double along) const;
    const AxisMap& of_band(std::size_t band) const { return maps[group[band]]; }
};

struct Room {
    std::uint64_t width = 0;   // canvas columns
    std::uint64_t height = 0;  // canvas rows
    bool ranks_are_rows = true;       // top-down or bottom-up ranks
    AxisMap x;                         // x -> column
    AxisMap y;                         // -y -> row
    // When not empty, the maps across the ranks (columns when ranks are
    // rows), in place of `x` (or `y`), which then keeps the plain scale.
    BandMaps bands;
    std::vector<CellRect> boxes;       // per node, hidden ones too
    std::vector<std::optional<CellRect>> frames;  // per cluster; none: not framed
    std::vector<std::int32_t> rank;    // per node: its band along the rank axis
    std::shared_ptr<const Splines> lines;  // per edge: Graphviz's spline, shared by the rooms of one plan

    CellPoint at(Point p) const;
};

// The spline of an edge as a polyline in points (Bezier pieces sampled),
// appended to `out`.
void spline_polyline(const Edge& edge, std::vector<Point>& out);

// "x,y" in points, if the text holds one.
std::optional<Point> parse_point(std::string_view text);

// The room of a layout, gathered once: what takes room (boxes, labels, the
// lines passing through bands, frames) and the least cells each gap between
// them needs, in points along each axis. `solve` gives it cells.
class RoomPlan {
public:
    struct Parts;  // what the plan holds, known only to the room's source

    RoomPlan();
    RoomPlan(RoomPlan&&) noexcept;
    RoomPlan& operator=(RoomPlan&&) noexcept;
    ~RoomPlan();

    // The room in cells for the boxes' sizes in `looks` (each node's
    // box_width and box_height; the rest of `looks` as planned). Called
    // again when boxes grow. Across the ranks, `spread` is the share of the
    // plain scale's room kept between what needs room: 1 keeps the layout's
    // proportions in one map, 0 packs each rank's boxes, labels and lines as
    // close as their gaps allow, each rank on its own map (ranks in one
    // frame on one), as wide as the widest needs and placed within it as
    // near the layout's proportions as their gaps let.
    Room solve(const Semantics& looks, double spread = 1.0) const;

private:
    friend RoomPlan plan_room(const LayoutGraph& graph, const Semantics& looks, std::uint64_t extra);
    std::unique_ptr<Parts> parts_;
};

// Plans the room of a layout with the texts of `looks`. `extra` widens every
// gap by that many more tracks (a second try when routing found too little
// room).
RoomPlan plan_room(const LayoutGraph& graph, const Semantics& looks, std::uint64_t extra);

}  // namespace kresto
