#include "scale.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kresto {
namespace {

constexpr double kMinScale = 4.0;

constexpr std::uint64_t add_sat(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t s = a + b;
    return s < a ? std::numeric_limits<std::uint64_t>::max() : s;
}

// Signed cell coordinate plus the margin, at or below 0 giving 0.
std::uint64_t shift_by_margin(std::int64_t v, std::uint64_t margin) {
    if (v >= 0) return add_sat(static_cast<std::uint64_t>(v), margin);
    // magnitude of a negative value, without overflow at the minimum
    const std::uint64_t neg = std::uint64_t{0} - static_cast<std::uint64_t>(v);
    return sub0(margin, neg);
}

// Cells needed to cover a span of points: the ceiling, negative and
// not-a-number spans counting as 0, plus one margin cell on each side.
std::uint64_t span_cells(double span, double scale) {
    return add_sat(saturate_u64(std::ceil(span / scale)), 2);
}

}  // namespace

std::uint64_t saturate_u64(double v) {
    if (std::isnan(v) || v <= 0.0) return 0;
    if (v >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();  // 2^64
    return static_cast<std::uint64_t>(v);
}

std::int64_t saturate_i64(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();  // 2^63
    if (v <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}

ScaleParams compute(const BoundingBox& bb, std::span<const Node> nodes,
                    std::span<const std::string> labels) {
    const std::size_t n = std::min(nodes.size(), labels.size());
    constexpr double kNone = std::numeric_limits<double>::max();

    // Columns: every label with its border and a blank on each side must fit
    // the node's width. Rows likewise: its lines and the two border rows must
    // fit the node's height, so boxes never grow into the gaps between ranks.
    double col_best = kNone;
    double row_best = kNone;
    for (std::size_t i = 0; i < n; ++i) {
        const double needed_cols = static_cast<double>(text_width(labels[i])) + 4.0;
        const double col_candidate = nodes[i].width / needed_cols;
        if (col_candidate < col_best) col_best = col_candidate;  // not-a-number never compares less
        const double needed_rows = static_cast<double>(line_count(labels[i])) + 2.0;
        const double row_candidate = nodes[i].height / needed_rows;
        if (row_candidate < row_best) row_best = row_candidate;
    }

    ScaleParams p;
    p.bb = bb;
    p.x_scale = col_best == kNone ? kMinScale : std::max(col_best, kMinScale);
    p.y_scale = std::max(kMinScale, std::min(2.0 * p.x_scale, row_best));
    p.width = span_cells(bb.urx - bb.llx, p.x_scale);
    p.height = span_cells(bb.ury - bb.lly, p.y_scale);
    p.margin = 1;
    return p;
}

std::uint64_t ScaleParams::to_col(double x) const {
    return shift_by_margin(saturate_i64(std::round((x - bb.llx) / x_scale)), margin);
}

std::uint64_t ScaleParams::to_row(double y) const {
    return shift_by_margin(saturate_i64(std::round((bb.ury - y) / y_scale)), margin);
}

CellRect ScaleParams::node_rect(const Node& node, std::string_view label) const {
    const std::uint64_t c = to_col(node.pos.x);
    const std::uint64_t r = to_row(node.pos.y);
    if (node.shape == NodeShape::DoubleCircle) return CellRect{c, r, 1, 1};
    const std::uint64_t w = add_sat(text_width(label), 4);
    const std::uint64_t h = add_sat(line_count(label), 2);
    return CellRect{sub0(c, w / 2), sub0(r, h / 2), w, h};
}

}  // namespace kresto
