/*
 * Checks the arithmetic that turns a drawing measured in points into character cells. compute
 * derives points per column and row and the canvas size from a bounding box, nodes and labels;
 * to_col and to_row use those scales to place a coordinate, and node_rect centres a label's box on
 * such a cell. Extreme and not-a-number inputs must still end in defined cell numbers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "scale.h"

namespace kresto {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::uint64_t kMaxU = std::numeric_limits<std::uint64_t>::max();
constexpr std::int64_t kMaxI = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMinI = std::numeric_limits<std::int64_t>::min();

Node node(double x, double y, double width, double height,
          NodeShape shape = NodeShape::Box) {
    Node n;
    n.pos = {x, y};
    n.width = width;
    n.height = height;
    n.shape = shape;
    return n;
}

TEST(Saturate, Conversions) {
    struct Case {
        double v;
        std::uint64_t u;
        std::int64_t i;
    };
    // Casting an out-of-range double to an integer is undefined in C++, so the edges matter: 2^63
    // fits the unsigned type but is one above the signed maximum, and 2^64 is one above the
    // unsigned maximum.
    const std::vector<Case> cases = {
        {kNaN, 0, 0},
        {-kNaN, 0, 0},
        {0.0, 0, 0},
        {-0.5, 0, 0},
        {2.9, 2, 2},
        {-2.9, 0, -2},
        {1e30, kMaxU, kMaxI},
        {-1e30, 0, kMinI},
        {kInf, kMaxU, kMaxI},
        {-kInf, 0, kMinI},
        {9223372036854775808.0, std::uint64_t{1} << 63, kMaxI},
        {-9223372036854775808.0, 0, kMinI},
        {18446744073709551616.0, kMaxU, kMaxI},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(saturate_u64(c.v), c.u);
        EXPECT_EQ(saturate_i64(c.v), c.i);
    }
    // Plain unsigned 3 - 5 would wrap to 2^64 - 2; here it stops at 0.
    EXPECT_EQ(sub0(3, 5), 0u);
    EXPECT_EQ(sub0(5, 3), 2u);
}

TEST(Compute, Scales) {
    struct Case {
        const char* name;
        BoundingBox bb;
        std::vector<Node> nodes;
        std::vector<std::string> labels;
        double x_scale, y_scale;
        std::uint64_t width, height;
    };
    const BoundingBox bb0{0, 0, 54, 36};
    // A box needs its widest line plus 4 columns and its line count plus 2 rows, so "a" gives 54 /
    // 5 = 10.8 and 36 / 3 = 12 points. Canvas sizes round up and add a margin on both sides: 54 /
    // 4 = 13.5 becomes 14, then 16. A node with no matching label is left out, so the 1 by 1 node
    // changes nothing.
    const std::vector<Case> cases = {
        {"no nodes", bb0, {}, {}, 4.0, 8.0, 16, 7},
        {"one node, short label", bb0, {node(27, 18, 54, 36)}, {"a"}, 10.8, 12.0, 7, 5},
        // The label needs more than the node's width even at 4 points a column;
        // the rows then stay at twice the columns, as the heights allow more.
        {"label wider than node", bb0, {node(27, 18, 54, 36)}, {"abcdefghijklmn"}, 4.0, 8.0,
         16, 7},
        {"two-line label fits rows to the height", {0, 0, 100, 36},
         {node(50, 18, 100, 36)}, {"ab\ncd"}, 100.0 / 6, 9.0, 8, 6},
        {"rows never below 4 points", {0, 0, 60, 10}, {node(30, 5, 60, 10)}, {"x"}, 12.0, 4.0,
         7, 5},
        {"least candidate over all nodes", {0, 0, 210, 100},
         {node(50, 50, 100, 60), node(150, 50, 80, 30)}, {"abc", "d\ne\nf"}, 100.0 / 7, 6.0,
         17, 19},
        {"only pairs count", bb0, {node(27, 18, 54, 36), node(0, 0, 1, 1)}, {"a"}, 10.8, 12.0,
         7, 5},
        {"not-a-number sizes ignored", bb0,
         {node(27, 18, kNaN, kNaN), node(27, 18, 54, 36)}, {"abcdefghij", "a"}, 10.8, 12.0, 7,
         5},
        {"only not-a-number sizes", bb0, {node(27, 18, kNaN, kNaN)}, {"a"}, 4.0, 8.0, 16, 7},
        {"negative sizes", bb0, {node(27, 18, -5, -5)}, {"a"}, 4.0, 4.0, 16, 11},
        {"reversed box", {54, 36, 0, 0}, {}, {}, 4.0, 8.0, 2, 2},
        {"not-a-number box", {kNaN, 0, 0, kNaN}, {}, {}, 4.0, 8.0, 2, 2},
        {"huge box saturates", {0, 0, 1e300, -1e300}, {}, {}, 4.0, 8.0, kMaxU, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ScaleParams p = compute(c.bb, c.nodes, c.labels);
        EXPECT_DOUBLE_EQ(p.x_scale, c.x_scale);
        EXPECT_DOUBLE_EQ(p.y_scale, c.y_scale);
        EXPECT_EQ(p.width, c.width);
        EXPECT_EQ(p.height, c.height);
        EXPECT_EQ(p.margin, 1u);
        // This holds for the not-a-number box too, since its urx is 0; a not-a-number never equals
        // itself.
        EXPECT_EQ(p.bb.urx, c.bb.urx);
    }
}

TEST(ToCell, RoundsHalvesAwayFromZeroAndClampsAtZero) {
    ScaleParams p;
    p.bb = {10, 0, 110, 80};
    p.x_scale = 4.0;
    p.y_scale = 8.0;
    struct Axis {
        double v;
        std::uint64_t want;
    };
    const std::uint64_t big = std::uint64_t{1} << 63;  // INT64_MAX + the margin
    // The left edge is 10, so 12 lies 0.5 columns in, rounds to 1 and becomes 2 with the margin,
    // while 8 gives -0.5, rounds to -1 and becomes 0. Not-a-number counts as offset 0, leaving
    // just the margin.
    const std::vector<Axis> cols = {{10, 1},  {11.9, 1}, {12, 2},  {16, 3},   {8, 0},
                                    {6, 0},   {9, 1},    {4, 0},   {kNaN, 1}, {1e300, big},
                                    {-1e300, 0}};
    for (const auto& c : cols) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(p.to_col(c.v), c.want);
    }
    // Rows count down from the top edge at 80: 76 is 4 / 8 = 0.5 rows down, hence row 2.
    const std::vector<Axis> rows = {{80, 1}, {76, 2},  {72, 2},   {0, 11},  {84, 0},
                                    {88, 0}, {79, 1}, {kNaN, 1}, {-1e300, big}, {1e300, 0}};
    for (const auto& c : rows) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(p.to_row(c.v), c.want);
    }
}

TEST(NodeRect, Boxes) {
    ScaleParams p;
    p.bb = {0, 0, 400, 400};
    p.x_scale = 4.0;
    p.y_scale = 8.0;
    // Centre at column 10, row 10: x = 36, y = 400 - 72 = 328.
    struct Case {
        const char* name;
        Node n;
        std::string label;
        CellRect rect;
    };
    // The corner is the centre less half the size, with the half rounded down: "ab\ncdef" is 8 by
    // 4 and starts at 10 - 4 = 6, 10 - 2 = 8, while "abc" is 7 wide and starts at 10 - 3 = 7. Near
    // the top left the centre is cell 1, and 1 - 5 stops at 0. The double circle takes one cell
    // despite its long label.
    const std::vector<Case> cases = {
        {"two lines", node(36, 328, 10, 10), "ab\ncdef", {6, 8, 8, 4}},
        {"empty label", node(36, 328, 10, 10), "", {8, 9, 4, 3}},
        {"two-byte letter", node(36, 328, 10, 10), "\xC3\xA9", {7, 9, 6, 3}},
        {"odd width: centre in the middle", node(36, 328, 10, 10), "abc", {7, 9, 7, 3}},
        {"even width: centre right of middle", node(36, 328, 10, 10), "ab", {7, 9, 6, 3}},
        {"label, not Graphviz size", node(36, 328, 1000, 1000), "a\n", {8, 9, 5, 3}},
        {"double circle", node(36, 328, 50, 50, NodeShape::DoubleCircle), "long label",
         {10, 10, 1, 1}},
        {"at the top left edge", node(0, 400, 30, 30), "abcdef", {0, 0, 10, 3}},
        {"not-a-number centre", node(kNaN, kNaN, 10, 10), "ab", {0, 0, 6, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CellRect r = p.node_rect(c.n, c.label);
        EXPECT_EQ(r.col, c.rect.col);
        EXPECT_EQ(r.row, c.rect.row);
        EXPECT_EQ(r.width, c.rect.width);
        EXPECT_EQ(r.height, c.rect.height);
    }
}

TEST(NodeRect, WorkedExampleFitsTheCanvas) {
    const std::vector<Node> nodes = {node(27, 18, 54, 36)};
    const std::vector<std::string> labels = {"a"};
    const ScaleParams p = compute({0, 0, 54, 36}, nodes, labels);
    const CellRect r = p.node_rect(nodes[0], labels[0]);
    // Centre (2.5 -> 3, 1.5 -> 2) plus the margin: column 4, row 3.
    EXPECT_EQ(r.col, 2u);
    EXPECT_EQ(r.row, 2u);
    EXPECT_EQ(r.width, 5u);
    EXPECT_EQ(r.height, 3u);
    // The box ends at 2 + 5 = 7 and 2 + 3 = 5, exactly the canvas size, so one cell more would
    // fall outside.
    EXPECT_LE(r.col + r.width, p.width);
    EXPECT_LE(r.row + r.height, p.height);
}

}  // namespace
}  // namespace kresto
