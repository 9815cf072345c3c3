// Mapping from layout points to character cells, and the size of node boxes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cell_geometry.h"
#include "model.h"
#include "text_measure.h"

namespace kresto {

struct ScaleParams {
    BoundingBox bb;
    double x_scale = 4.0;   // points per column, at least 4
    double y_scale = 8.0;   // points per row, at least 4
    std::uint64_t width = 2;
    std::uint64_t height = 2;
    std::uint64_t margin = 1;

    // Column of a point's x, row of a point's y (row 0 at the top).
    std::uint64_t to_col(double x) const;
    std::uint64_t to_row(double y) const;

    // The cells of one node's box, sized by its display label.
    CellRect node_rect(const Node& node, std::string_view label) const;
};

// The scale for a layout and its display labels (one per node, same order;
// only the first min(nodes, labels) pairs count).
ScaleParams compute(const BoundingBox& bb, std::span<const Node> nodes,
                    std::span<const std::string> labels);

// Unsigned a - b, stopping at 0.
constexpr std::uint64_t sub0(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

// Saturating double -> integer conversions (not-a-number gives 0).
std::uint64_t saturate_u64(double v);
std::int64_t saturate_i64(double v);

}  // namespace kresto
