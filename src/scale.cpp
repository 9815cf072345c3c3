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

// Calls f with each line of a label, split as label_lines says.
template <class F>
void for_each_line(std::string_view text, F&& f) {
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t lf = text.find('\n', start);
        if (lf == std::string_view::npos) {
            f(text.substr(start));
            return;
        }
        std::size_t end = lf;
        if (end > start && text[end - 1] == '\r') --end;
        f(text.substr(start, end - start));
        start = lf + 1;
    }
}

// Lines of a label, counting a label without lines as one line.
std::uint64_t line_count(std::string_view label) {
    std::uint64_t n = 0;
    for_each_line(label, [&](std::string_view) { ++n; });
    return std::max<std::uint64_t>(n, 1);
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

std::vector<std::string_view> label_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    for_each_line(text, [&](std::string_view line) { lines.push_back(line); });
    return lines;
}

std::uint64_t text_width(std::string_view text) {
    std::uint64_t width = 0;
    for_each_line(text, [&](std::string_view line) {
        width = std::max<std::uint64_t>(width, line.size());
    });
    return width;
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
