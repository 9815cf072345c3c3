/*
 * Checks how node boxes and cluster frames are drawn onto a character grid, by comparing the
 * rendered text with small pictures. The tests give positions in grid cells, helpers turn these
 * back into layout points, and the code under test maps the points to cells again under one fixed
 * scale. Node boxes are drawn from rectangles worked out beforehand, while cluster frames are
 * handed over with the scale itself. Two further tests draw lines, arrowheads and overlays over or
 * under the shapes, to pin down which kind of cell wins when several land on one spot.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "grid.h"
#include "render_nodes.h"

namespace kresto {
namespace {

// A scale of 4 points per column and 8 per row over a 0,0,400,200 box: the
// point (4 * (col - 1), 200 - 8 * (row - 1)) maps to the cell (row, col).
ScaleParams test_scale() {
    ScaleParams s;
    s.bb = BoundingBox{0.0, 0.0, 400.0, 200.0};
    s.x_scale = 4.0;
    s.y_scale = 8.0;
    // Width and height agree with the box, the scale and a margin of one cell on each side: 400 /
    // 4 + 2 = 102 columns and 200 / 8 + 2 = 27 rows.
    s.width = 102;
    s.height = 27;
    s.margin = 1;
    return s;
}

// The inverse of the scale's mapping, so that tests can be written in cells: column 4 gives x =
// 12, which maps back to 12 / 4 + 1 = 4. Column 0 gives -4, just outside the bounding box.
double x_of(double col) { return 4.0 * (col - 1.0); }
double y_of(double row) { return 200.0 - 8.0 * (row - 1.0); }

CharGrid make_grid(std::uint64_t width, std::uint64_t height) {
    auto grid = CharGrid::create(width, height);
    EXPECT_TRUE(grid.has_value());
    return std::move(*grid);
}

// Each row ends in a line feed, the last one too. Rows are written without trailing blanks, and
// blank rows below the drawing are left out, because that is the form the rendered grid is
// expected to have; blank rows above it do count.
std::string lines(std::initializer_list<std::string_view> rows) {
    std::string out;
    for (auto r : rows) {
        out += r;
        out += '\n';
    }
    return out;
}

// The tables fill this by position, so the order of the members matters: a fourth value is the
// fill and a fifth the shape.
struct NodeSetup {
    double col;  // mapped centre
    double row;
    std::string label;
    std::optional<std::string> fill = std::nullopt;
    NodeShape shape = NodeShape::Box;
};

Node make_node(const NodeSetup& setup) {
    Node n;
    n.name = setup.label;
    n.label = setup.label;
    n.fillcolor = setup.fill;
    n.shape = setup.shape;
    n.pos = Point{x_of(setup.col), y_of(setup.row)};
    // The size in points does not set the size of the box in these tests: 72 points would be 18
    // columns, yet the label "x" is expected to give a box of 5.
    n.width = 72.0;
    n.height = 36.0;
    return n;
}

std::vector<CellRect> rects_of(const std::vector<Node>& nodes,
                               const std::vector<std::string>& labels) {
    std::vector<CellRect> rects;
    // Stops at the shorter list, so a node without a label gets no rectangle.
    for (std::size_t i = 0; i < std::min(nodes.size(), labels.size()); ++i)
        rects.push_back(test_scale().node_rect(nodes[i], labels[i]));
    return rects;
}

void draw_nodes(CharGrid& grid, const std::vector<NodeSetup>& setups, bool color) {
    std::vector<Node> nodes;
    std::vector<std::string> labels;
    for (const auto& s : setups) {
        nodes.push_back(make_node(s));
        labels.push_back(s.label);
    }
    // The rectangles must come from the same labels that are drawn, since a box is sized by its
    // text. Nodes are drawn in list order, which the overlap cases rely on.
    render_nodes(grid, nodes, labels, rects_of(nodes, labels), color);
}

struct NodeCase {
    std::string name;
    std::uint64_t width, height;  // of the grid
    std::vector<NodeSetup> nodes;
    bool color;
    std::string want;
};

// A box is as wide as its longest line in bytes plus 4, and as high as its number of lines plus 2.
// For "alpha" at column 4, row 1 that is 9 x 3, covering columns 0 to 8 and rows 0 to 2.
TEST(RenderNodes, Boxes) {
    const std::vector<NodeCase> cases = {
        {"one line, 9 x 3", 12, 4, {{4, 1, "alpha"}}, false,
         lines({"┌───────┐", "│ alpha │", "└───────┘"})},
        {"two lines, 7 x 4, shorter line centred with the spare column on its right", 12, 5,
         {{3, 2, "a\nbcd"}}, false, lines({"┌─────┐", "│  a  │", "│ bcd │", "└─────┘"})},
        {"even line lengths", 12, 5, {{4, 2, "ab\r\ncdef"}}, false,
         lines({"┌──────┐", "│  ab  │", "│ cdef │", "└──────┘"})},
        {"a final line feed adds no row", 12, 6, {{2, 2, "a\nb\nc\n"}}, false,
         lines({"┌───┐", "│ a │", "│ b │", "│ c │", "└───┘"})},
        {"empty label: 4 x 3 with two blanks inside", 6, 4, {{2, 1, ""}}, false,
         lines({"┌──┐", "│  │", "└──┘"})},
        {"a multi-byte line is centred by bytes", 8, 4, {{3, 1, "é"}}, false,
         lines({"┌────┐", "│ é  │", "└────┘"})},
        {"an empty middle line", 8, 6, {{2, 2, "a\n\nb"}}, false,
         lines({"┌───┐", "│ a │", "│   │", "│ b │", "└───┘"})},
        {"offset from the corner", 10, 5, {{4, 2, "x"}}, false,
         lines({"", "  ┌───┐", "  │ x │", "  └───┘"})},
        {"red with colour off: light double-dash", 6, 4, {{2, 1, "x", "red"}}, false,
         lines({"┌╌╌╌┐", "╎ x ╎", "└╌╌╌┘"})},
        {"red with colour on: plain light", 6, 4, {{2, 1, "x", "red"}}, true,
         lines({"┌───┐", "│ x │", "└───┘"})},
        {"no fill, colour off", 6, 4, {{2, 1, "x"}}, false, lines({"┌───┐", "│ x │", "└───┘"})},
        {"no fill, colour on", 6, 4, {{2, 1, "x"}}, true, lines({"┌───┐", "│ x │", "└───┘"})},
        {"black: heavy solid", 6, 4, {{2, 1, "x", "black"}}, false,
         lines({"┏━━━┓", "┃ x ┃", "┗━━━┛"})},
        {"white: dotted", 6, 4, {{2, 1, "x", "white"}}, false, lines({"‥‥‥‥‥", "‥ x ‥", "‥‥‥‥‥"})},
        {"double circle: only the marker", 6, 4,
         {{2, 1, "label", "red", NodeShape::DoubleCircle}}, false, lines({"", "  ●"})},
        {"double circle with colour on", 6, 4,
         {{2, 1, "label", "red", NodeShape::DoubleCircle}}, true, lines({"", "  ●"})},
        {"overlapping boxes: the later node wins", 10, 4, {{2, 1, "a"}, {5, 1, "b"}}, false,
         lines({"┌──┌───┐", "│ a│ b │", "└──└───┘"})},
        {"overlap the other way round", 10, 4, {{5, 1, "b"}, {2, 1, "a"}}, false,
         lines({"┌───┐──┐", "│ a │b │", "└───┘──┘"})},
        {"clipped at the right and bottom edges", 5, 2, {{4, 1, "alpha"}}, false,
         lines({"┌────", "│ alp"})},
        {"clipped at the left and top: coordinates stop at 0", 10, 3, {{0, 0, "alpha"}}, false,
         lines({"┌───────┐", "│ alpha │", "└───────┘"})},
        {"centre far beyond the grid", 6, 3, {{1e6, 1e6, "x"}, {-1e300, 1e300, "y"}}, false,
         "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh grid for each case, so nothing drawn by one case shows up in the next.
        CharGrid grid = make_grid(c.width, c.height);
        draw_nodes(grid, c.nodes, c.color);
        EXPECT_EQ(grid.render(), c.want);
    }
}

// The second box would cover columns 6 to 10 of the 12, so its absence comes from the missing
// label and not from clipping. The first shows "z" although its node is labelled "a": the text is
// taken from the separate list.
TEST(RenderNodes, OnlyNodesWithLabelsAreDrawn) {
    CharGrid grid = make_grid(12, 4);
    const std::vector<Node> nodes = {make_node({2, 1, "a"}), make_node({8, 1, "b"})};
    const std::vector<std::string> labels = {"z"};
    const std::vector<CellRect> rects = {test_scale().node_rect(nodes[0], "z"),
                                         test_scale().node_rect(nodes[1], "b")};
    render_nodes(grid, nodes, labels, rects, false);
    EXPECT_EQ(grid.render(), lines({"┌───┐", "│ z │", "└───┘"}));
}

TEST(RenderNodes, BoxIsSolidAndClearsItsInside) {
    CharGrid grid = make_grid(8, 4);
    for (std::uint64_t r = 0; r < 4; ++r) {
        for (std::uint64_t c = 0; c < 8; ++c) grid.set(r, c, Cell::overlay(U'#'));
    }
    // Both cells lie under the coming box: column 3 is the blank after its letter, column 4 its
    // right border.
    grid.set(1, 3, Cell::line(Up | Down));
    grid.set(1, 4, Cell::arrow(U'▼'));
    draw_nodes(grid, {{2, 1, "a"}}, false);
    // Lines, arrowheads and frames drawn later leave the box as it is.
    for (std::uint64_t c = 0; c < 8; ++c) grid.set(1, c, Cell::line(Left | Right));
    grid.set(0, 2, Cell::arrow(U'▼'));
    // This is the cell of the letter itself; the mark above it went to the top border.
    grid.set(1, 2, Cell::overlay(U'x'));
    // In row 1 the "#" cells right of the box remain although a line was set across them, because
    // a line does not replace an overlay.
    EXPECT_EQ(grid.render(), lines({"┌───┐###", "│ a │###", "└───┘###", "########"}));
    // The text cannot tell a solid blank from an empty cell, so the kind is checked for all 15
    // cells, the inside included.
    for (std::uint64_t r = 0; r < 3; ++r) {
        for (std::uint64_t c = 0; c < 5; ++c) EXPECT_EQ(grid.get(r, c).kind(), CellKind::Solid);
    }
}

// Clusters: frame spanning columns left..right and rows top..bottom.
Subgraph frame(double left, double top, double right, double bottom, std::string label) {
    Subgraph sg;
    // The name has to be built before the label is moved from on the next line.
    sg.name = "cluster_" + label;
    sg.label = std::move(label);
    // Rows count downwards but y grows upwards, so the bottom row supplies the lower y. frame(0,
    // 0, 9, 3) spans x from -4 to 32 and y from 184 to 208.
    sg.bb = BoundingBox{x_of(left), y_of(bottom), x_of(right), y_of(top)};
    return sg;
}

struct ClusterCase {
    std::string name;
    std::uint64_t width, height;
    std::vector<Subgraph> clusters;
    std::string want;
};

// Both ends of a frame belong to it, so columns 0 to 9 make it 10 wide. The label starts two
// columns after the left corner and is drawn if its bytes number at most right - left - 2: with
// columns 0 to 5, "abc" fits and "abcd" does not. That limit depends on the frame, not the grid,
// so a frame cut off by the grid can show part of its label.
TEST(RenderSubgraphs, Frames) {
    const std::vector<ClusterCase> cases = {
        {"label in the top edge", 12, 5, {frame(0, 0, 9, 3, "grp")},
         lines({"┌ grp ╌╌╌┐", "╎        ╎", "╎        ╎", "└╌╌╌╌╌╌╌╌┘"})},
        {"empty label: unbroken edge", 8, 4, {frame(0, 0, 5, 2, "")},
         lines({"┌╌╌╌╌┐", "╎    ╎", "└╌╌╌╌┘"})},
        {"label that exactly fits: the corner replaces the blank after it", 8, 4,
         {frame(0, 0, 5, 2, "abc")}, lines({"┌ abc┐", "╎    ╎", "└╌╌╌╌┘"})},
        {"label one byte too long is left out whole", 8, 4, {frame(0, 0, 5, 2, "abcd")},
         lines({"┌╌╌╌╌┐", "╎    ╎", "└╌╌╌╌┘"})},
        {"multi-byte label fits by bytes and leaves a gap", 8, 4, {frame(0, 0, 6, 2, "é")},
         lines({"┌ é  ╌┐", "╎     ╎", "└╌╌╌╌╌┘"})},
        {"two-byte label one byte too long", 8, 4, {frame(0, 0, 3, 2, "é")},
         lines({"┌╌╌┐", "╎  ╎", "└╌╌┘"})},
        {"backslash n stays as it is", 10, 4, {frame(0, 0, 7, 2, "a\\nb")},
         lines({"┌ a\\nb ┐", "╎      ╎", "└╌╌╌╌╌╌┘"})},
        {"smallest frame drawn: 3 x 3", 4, 4, {frame(0, 0, 2, 2, "")},
         lines({"┌╌┐", "╎ ╎", "└╌┘"})},
        {"nested frames", 12, 6, {frame(0, 0, 9, 4, "out"), frame(2, 1, 7, 3, "in")},
         lines({"┌ out ╌╌╌┐", "╎ ┌ in ┐ ╎", "╎ ╎    ╎ ╎", "╎ └╌╌╌╌┘ ╎", "└╌╌╌╌╌╌╌╌┘"})},
        {"overlapping frames: the later one wins on shared cells", 10, 5,
         {frame(0, 0, 4, 2, ""), frame(2, 1, 6, 3, "")},
         lines({"┌╌╌╌┐", "╎ ┌╌╌╌┐", "└╌╎╌┘ ╎", "  └╌╌╌┘"})},
        {"too narrow: right = left + 1", 6, 6, {frame(1, 0, 2, 4, "")}, "\n"},
        {"too low: bottom = top + 1", 6, 6, {frame(0, 1, 4, 2, "")}, "\n"},
        {"inverted box", 6, 6, {frame(4, 4, 0, 0, "")}, "\n"},
        {"clipped at the grid's edges", 4, 2, {frame(0, 0, 9, 3, "grp")},
         lines({"┌ gr", "╎"})},
        {"far outside the grid", 4, 2, {frame(1e9, 1e9, 2e9, 2e9, "x")}, "\n"},
        {"huge frame is clipped, not walked", 5, 3, {frame(-1e300, -1e300, 1e300, 1e300, "x")},
         lines({"┌ x ╌", "╎", "╎"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CharGrid grid = make_grid(c.width, c.height);
        render_subgraphs(grid, c.clusters, test_scale());
        EXPECT_EQ(grid.render(), c.want);
    }
}

TEST(RenderSubgraphs, FrameCellsAreOverlay) {
    CharGrid grid = make_grid(12, 6);
    const std::vector<Subgraph> clusters = {frame(0, 0, 9, 4, "grp")};
    render_subgraphs(grid, clusters, test_scale());
    // A line across the frame leaves it, an arrowhead replaces it.
    for (std::uint64_t c = 0; c < 12; ++c) grid.set(2, c, Cell::line(Left | Right));
    grid.set(4, 5, Cell::arrow(U'▲'));
    // A node box over the frame covers it.
    draw_nodes(grid, {{9, 1, "n"}}, false);
    // The node box covers columns 7 to 11 of rows 0 to 2 and hides the frame's right edge at
    // column 9, which reappears in row 3. In row 2 the line shows only in columns 1 to 6, between
    // the frame's left edge and the box.
    EXPECT_EQ(grid.render(), lines({"┌ grp ╌┌───┐", "╎      │ n │", "╎──────└───┘",
                                    "╎        ╎", "└╌╌╌╌▲╌╌╌┘"}));
}

}  // namespace
}  // namespace kresto
