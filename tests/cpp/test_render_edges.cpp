/*
 * Checks how edges between node boxes are routed and drawn on a character grid. Most tests build a
 * Scene by hand, let classify_edges sort the edges into downward ones and ones that run through
 * side lanes, and pass that result to render_edges with the same boxes. Boxes go onto the grid
 * before the edges when a picture needs them, because lines must find the occupied cells already
 * there. Other tests look at the classes and lanes directly, at single bend cells, or at the leg
 * drawing beneath it all, where a few positions are enough to show each rule.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "render_edges.h"

namespace kresto {
namespace {

// A hand-made layout: node boxes as cell rectangles, edges between them.
struct Scene {
    // Nodes and boxes are parallel lists: entry i of one belongs to entry i of the other, and
    // edges name their ends by that index. Adding nodes through node() keeps both lists in step.
    std::vector<Node> nodes;
    std::vector<CellRect> rects;
    std::vector<Edge> edges;

    // A node with its box; x is the centre's x in points (used by side edges).
    Scene& node(CellRect r, double x = 0.0) {
        Node n;
        n.pos = {x, 0.0};
        nodes.push_back(n);
        rects.push_back(r);
        return *this;
    }
    // The ends are not checked here, so a test can name a node that does not exist. Both builder
    // methods return the scene itself, which lets a whole layout be written as one chained
    // expression.
    Scene& edge(std::size_t tail, std::size_t head, std::vector<Point> points = {},
                std::optional<std::string> label = std::nullopt) {
        Edge e;
        e.tail = tail;
        e.head = head;
        e.points = std::move(points);
        e.label = std::move(label);
        edges.push_back(std::move(e));
        return *this;
    }
};

// Points to rows: row = round((100 - y) / 8) + 1.
ScaleParams test_scale() {
    ScaleParams s;
    // The box is 100 points high and a row is 8 points, so y = 100 falls on row 1 and y = 60 on
    // round(40 / 8) + 1 = 6. Expected rows in the spline tests depend on these numbers.
    s.bb = {0.0, 0.0, 100.0, 100.0};
    s.x_scale = 4.0;
    s.y_scale = 8.0;
    return s;
}

// A spline of four points whose middle maps to the given row.
std::vector<Point> spline_at_row(std::uint64_t row) {
    // This inverts the row formula of test_scale: row 7 gives y = 100 - 48 = 52, and 48 / 8 + 1 is
    // 7 again. All four points share that y, so the weighting of a curve's middle has no
    // influence. Rows start at 1, as row - 1 is unsigned.
    const double y = 100.0 - 8.0 * static_cast<double>(row - 1);
    return {{0, y}, {0, y}, {0, y}, {0, y}};
}

// Node boxes are drawn as Solid frames named a, b, c, ...; 1x1 boxes as "o".
void draw_boxes(CharGrid& grid, const Scene& scene) {
    for (std::size_t i = 0; i < scene.rects.size(); ++i) {
        const CellRect& r = scene.rects[i];
        if (r.width == 1 && r.height == 1) {
            grid.set(r.row, r.col, Cell::solid(U'o'));
            continue;
        }
        // Sizes must be at least one in both directions, since an unsigned zero would wrap here.
        const std::uint64_t bottom = r.row + r.height - 1;
        const std::uint64_t right = r.col + r.width - 1;
        for (std::uint64_t row = r.row; row <= bottom; ++row) {
            for (std::uint64_t col = r.col; col <= right; ++col) {
                char32_t ch = U' ';
                const bool top_or_bottom = row == r.row || row == bottom;
                const bool side = col == r.col || col == right;
                if (top_or_bottom && side) {
                    ch = row == r.row ? (col == r.col ? U'┌' : U'┐')
                                      : (col == r.col ? U'└' : U'┘');
                } else if (top_or_bottom) {
                    ch = U'─';
                } else if (side) {
                    ch = U'│';
                } else if (row == r.row + r.height / 2 && col == r.col + r.width / 2) {
                    ch = static_cast<char32_t>(U'a' + i);
                }
                // The inside of a box is filled with Solid blanks too, so the whole rectangle
                // counts as occupied and not just its frame. An edge that runs behind a box is
                // then hidden across its full area.
                grid.set(row, col, Cell::solid(ch));
            }
        }
    }
}

std::string draw(const Scene& scene, std::uint64_t width, std::uint64_t height,
                 std::optional<std::uint64_t> max_label = std::nullopt) {
    // A failed grid gives a text that no expected picture equals, so the comparison fails with a
    // readable message and the missing grid is not used.
    auto grid = CharGrid::create(width, height);
    if (!grid) return "<no grid>";
    // Boxes have to be on the grid before the edges. Lines leave Solid cells alone, so drawing in
    // the other order would paint frames over lines and no longer show that rule.
    draw_boxes(*grid, scene);
    render_edges(*grid, scene.edges, scene.rects,
                 classify_edges(scene.edges, scene.nodes, scene.rects), test_scale(),
                 TrimStrategy::End, max_label);
    return grid->render();
}

// Pictures are written starting on the line after the opening quote.
std::string pic(const char* text) { return std::string(text).substr(1); }

// The expected text is compared with a grid of exactly this width and height, so both must cover
// the rightmost lane and the lowest box. A box at column 8, row 7 of size 5 by 3 needs 13 columns
// and 10 rows.
struct SceneCase {
    const char* name;
    Scene scene;
    std::uint64_t width;
    std::uint64_t height;
    std::string expected;
};

TEST(RenderEdges, Pictures) {
    // Rectangles are column, row, width, height. This box fills rows 0 to 2, so an edge leaving it
    // downwards starts on row 3 in column 2, the middle of its width.
    const CellRect box_a{0, 0, 5, 3};
    // Without a spline, a bend starts halfway between the row below the tail and the arrowhead's
    // row, rounded towards the tail: rows 3 and 6 give 4. It then moves away from obstacles. In
    // the case with the box far to the side, rows 1 and 9 give 5, but the box covers rows 5 to 7,
    // so the bend lands on 8. In the widest jog case both edges start from row 3; the narrow one
    // keeps it and the wide one goes to 4.
    const std::vector<SceneCase> cases = {
        {"straight edge", Scene().node(box_a).node({0, 6, 5, 3}).edge(0, 1), 7, 9, pic(R"(
┌───┐
│ a │
└───┘
  │
  │
  ▼
┌───┐
│ b │
└───┘
)")},
        {"two blank rows are just enough", Scene().node(box_a).node({0, 5, 5, 3}).edge(0, 1), 7,
         8, pic(R"(
┌───┐
│ a │
└───┘
  │
  ▼
┌───┐
│ b │
└───┘
)")},
        {"one blank row is too short, label and all",
         Scene().node(box_a).node({0, 4, 5, 3}).edge(0, 1, {}, "gone"), 7, 7, pic(R"(
┌───┐
│ a │
└───┘

┌───┐
│ b │
└───┘
)")},
        {"no blank row", Scene().node(box_a).node({0, 3, 5, 3}).edge(0, 1), 7, 6, pic(R"(
┌───┐
│ a │
└───┘
┌───┐
│ b │
└───┘
)")},
        {"bent edge bends on the upper of two middle rows", Scene().node(box_a).node({8, 7, 5, 3}).edge(0, 1),
         13, 10, pic(R"(
┌───┐
│ a │
└───┘
  │
  └───────┐
          │
          ▼
        ┌───┐
        │ b │
        └───┘
)")},
        {"bent edge bends on the middle row",
         Scene().node(box_a).node({8, 8, 5, 3}).edge(0, 1), 13, 11, pic(R"(
┌───┐
│ a │
└───┘
  │
  │
  └───────┐
          │
          ▼
        ┌───┐
        │ b │
        └───┘
)")},
        {"bend right below the tail box", Scene().node(box_a).node({8, 5, 5, 3}).edge(0, 1), 13,
         8, pic(R"(
┌───┐
│ a │
└───┘
  └───────┐
          ▼
        ┌───┐
        │ b │
        └───┘
)")},
        {"fan-in meets above the shared arrowhead",
         Scene().node(box_a).node({12, 0, 5, 3}).node({6, 7, 5, 3}).edge(0, 2).edge(1, 2), 17,
         10, pic(R"(
┌───┐       ┌───┐
│ a │       │ b │
└───┘       └───┘
  │           │
  │           │
  └─────┬─────┘
        ▼
      ┌───┐
      │ c │
      └───┘
)")},
        {"fan-out on one bend row splits in a tee",
         Scene().node({6, 0, 5, 3}).node({0, 6, 5, 3}).node({12, 6, 5, 3}).edge(0, 1).edge(0, 2),
         17, 9, pic(R"(
      ┌───┐
      │ a │
      └───┘
        │
  ┌─────┴─────┐
  ▼           ▼
┌───┐       ┌───┐
│ b │       │ c │
└───┘       └───┘
)")},
        {"fan-out trunk joins bends on two rows",
         Scene().node({6, 0, 5, 3}).node({0, 7, 5, 3}).node({12, 7, 5, 3}).edge(0, 1).edge(0, 2),
         17, 10, pic(R"(
      ┌───┐
      │ a │
      └───┘
        │
  ┌─────┤
  │     └─────┐
  ▼           ▼
┌───┐       ┌───┐
│ b │       │ c │
└───┘       └───┘
)")},
        {"fan-out with a straight edge among the bent ones",
         Scene()
             .node({6, 0, 5, 3})
             .node({0, 7, 5, 3})
             .node({6, 7, 5, 3})
             .node({12, 7, 5, 3})
             .edge(0, 1)
             .edge(0, 2)
             .edge(0, 3),
         17, 10, pic(R"(
      ┌───┐
      │ a │
      └───┘
        │
  ┌─────┤
  │     ├─────┐
  ▼     ▼     ▼
┌───┐ ┌───┐ ┌───┐
│ b │ │ c │ │ d │
└───┘ └───┘ └───┘
)")},
        {"crossing lines merge",
         Scene()
             .node({6, 0, 5, 3})
             .node({0, 0, 5, 3})
             .node({6, 8, 5, 3})
             .node({12, 8, 5, 3})
             .edge(0, 2)
             .edge(1, 3),
         17, 11, pic(R"(
┌───┐ ┌───┐
│ b │ │ a │
└───┘ └───┘
  │     │
  │     │
  └─────┼─────┐
        │     │
        ▼     ▼
      ┌───┐ ┌───┐
      │ c │ │ d │
      └───┘ └───┘
)")},
        {"side edges to both lanes",
         Scene()
             .node({4, 0, 5, 3})
             .node({4, 4, 5, 3}, 100.0)
             .edge(1, 0, {{150, 0}, {160, 0}})
             .edge(1, 0, {{40, 0}, {60, 0}}),
         12, 7, pic(R"(
    ┌───┐
 ┌─▶│ a │◀─┐
 │  └───┘  │
 │         │
 │  ┌───┐  │
 └──│ b │──┘
    └───┘
)")},
        {"three right lanes", Scene().node(box_a).node({0, 4, 5, 3}).edge(1, 0).edge(1, 0).edge(1, 0),
         12, 7, pic(R"(
┌───┐
│ a │◀─┬─┬─┐
└───┘  │ │ │
       │ │ │
┌───┐  │ │ │
│ b │──┴─┴─┘
└───┘
)")},
        {"loop", Scene().node(box_a, 10.0).edge(0, 0, {{20, 0}, {30, 0}}), 8, 3, pic(R"(
┌───┐
│ a │◀─┤
└───┘
)")},
        {"boxes in one row are joined through a lane",
         Scene().node(box_a).node({0, 4, 5, 3}).node({8, 4, 5, 3}).edge(1, 2), 17, 7, pic(R"(
┌───┐
│ a │
└───┘

┌───┐   ┌───┐
│ b │───│ c │◀─┤
└───┘   └───┘
)")},
        {"free row search: up first, then down, then shared",
         Scene()
             .node({0, 0, 1, 1})
             .node({2, 0, 1, 1})
             .node({4, 0, 1, 1})
             .node({6, 0, 1, 1})
             .node({1, 6, 1, 1})
             .node({3, 6, 1, 1})
             .node({5, 6, 1, 1})
             .node({7, 6, 1, 1})
             .edge(0, 4)
             .edge(1, 5)
             .edge(2, 6)
             .edge(3, 7),
         8, 7, pic(R"(
o o o o
│ │ │ │
│ │ └┐│
└┐│  │└┐
 │└┐ │ │
 ▼ ▼ ▼ ▼
 o o o o
)")},
        {"widest jog last: the narrow edge takes the candidate row",
         Scene()
             .node({0, 0, 1, 1})
             .node({2, 0, 1, 1})
             .node({6, 6, 1, 1})
             .node({3, 6, 1, 1})
             .edge(0, 2)
             .edge(1, 3),
         8, 7, pic(R"(
o o
│ │
│ │
│ └┐
└──┼──┐
   ▼  ▼
   o  o
)")},
        {"bend row avoids a placed label",
         Scene()
             .node({0, 3, 1, 1})
             .node({0, 12, 1, 1})
             .node({4, 0, 1, 1})
             .node({8, 10, 1, 1})
             .edge(0, 1, {}, "L")
             .edge(2, 3),
         10, 13, pic(R"(
    o
    │
    │
o   │
│L  │
│   │
│   └───┐
│       │
│       │
│       ▼
│       o
▼
o
)")},
        {"bend row avoids a box far to the side",
         Scene().node({0, 0, 1, 1}).node({4, 10, 1, 1}).node({8, 5, 3, 3}).edge(0, 1), 11, 11,
         pic(R"(
o
│
│
│
│
│       ┌─┐
│       │c│
│       └─┘
└───┐
    ▼
    o
)")},
        {"bend row from the spline", Scene().node(box_a).node({8, 10, 5, 3}).edge(0, 1, spline_at_row(7)),
         13, 13, pic(R"(
┌───┐
│ a │
└───┘
  │
  │
  │
  │
  └───────┐
          │
          ▼
        ┌───┐
        │ b │
        └───┘
)")},
        {"spline below the head is held one row above the arrowhead",
         Scene().node(box_a).node({8, 6, 5, 3}).edge(0, 1, spline_at_row(12)), 13, 9, pic(R"(
┌───┐
│ a │
└───┘
  │
  └───────┐
          ▼
        ┌───┐
        │ b │
        └───┘
)")},
        {"a labelled edge keeps three rows for its last leg",
         Scene().node(box_a).node({8, 10, 5, 3}).edge(0, 1, spline_at_row(7), "x"), 13, 13,
         pic(R"(
┌───┐
│ a │
└───┘
  │
  │
  │
  └───────┐
          │x
          │
          ▼
        ┌───┐
        │ b │
        └───┘
)")},
        {"label beside a straight edge",
         Scene().node(box_a).node({0, 6, 5, 3}).edge(0, 1, {}, "yes"), 12, 9, pic(R"(
┌───┐
│ a │
└───┘
  │yes
  │
  ▼
┌───┐
│ b │
└───┘
)")},
        {"label beside the last leg of a bent edge",
         Scene().node(box_a).node({8, 9, 5, 3}).edge(0, 1, {}, "no"), 13, 12, pic(R"(
┌───┐
│ a │
└───┘
  │
  │
  └───────┐
          │no
          │
          ▼
        ┌───┐
        │ b │
        └───┘
)")},
        {"label above the start of a side edge",
         Scene().node(box_a).node({0, 4, 5, 3}).edge(1, 0, {}, "up"), 10, 7, pic(R"(
┌───┐
│ a │◀─┐
└───┘  │
       │
┌───┐  │up
│ b │──┘
└───┘
)")},
        {"a crowding label moves down",
         Scene()
             .node(box_a)
             .node({6, 0, 5, 3})
             .node({0, 8, 5, 3})
             .node({6, 8, 5, 3})
             .edge(0, 2, {}, "first")
             .edge(1, 3, {}, "x"),
         20, 11, pic(R"(
┌───┐ ┌───┐
│ a │ │ b │
└───┘ └───┘
  │first│
  │     │
  │     │x
  │     │
  ▼     ▼
┌───┐ ┌───┐
│ c │ │ d │
└───┘ └───┘
)")},
    };
    for (const SceneCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Whole pictures are compared, so a stray cell anywhere fails the case, not only a wrong
        // route.
        EXPECT_EQ(draw(c.scene, c.width, c.height), c.expected);
    }
}

TEST(RenderEdges, BendRowFromTheSplineMiddle) {
    // Rows are round((100 - y) / 8) + 1; the edge may bend on rows 2 to 10.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Only y decides the row, so every x is 0. The columns of the bend come from the boxes, not
    // from the spline.
    auto ys = [](std::vector<double> v) {
        std::vector<Point> points;
        for (double y : v) points.push_back({0.0, y});
        return points;
    };
    struct Case {
        const char* name;
        std::vector<Point> points;
        std::uint64_t row;
    };
    // For the first case the middle is (100 + 3*100 + 3*20 + 20) / 8 = 60, which maps to row 6.
    // With two segments the shared point y = 36 gives 64 / 8 + 1 = 9. The y = 0 case maps to row
    // 14 and is held at 10, since the arrowhead sits on row 11, just above the head on row 12.
    const std::vector<Case> cases = {
        {"one segment, weighted 1:3:3:1", ys({100, 100, 20, 20}), 6},
        {"a fifth point is not part of a segment", ys({76, 76, 76, 76, 0}), 4},
        {"two segments: their shared end point", ys({100, 100, 100, 36, 100, 100, 100}), 9},
        {"three segments: the middle of the second",
         ys({0, 0, 0, 60, 60, 60, 60, 0, 0, 0}), 6},
        {"fewer than four points: the middle row", ys({100, 100, 100}), 6},
        {"above the tail: the row below the tail", ys({100, 100, 100, 100}), 2},
        {"below the head: the row above the arrowhead", ys({0, 0, 0, 0}), 10},
        {"not a number", ys({nan, nan, nan, nan}), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        scene.node({0, 0, 1, 1}).node({2, 12, 1, 1}).edge(0, 1, c.points);
        auto grid = CharGrid::create(4, 13);
        ASSERT_TRUE(grid);
        render_edges(*grid, scene.edges, scene.rects,
                     classify_edges(scene.edges, scene.nodes, scene.rects), test_scale(),
                     TrimStrategy::End, std::nullopt);
        // The two corners pin the bend row. The line comes down in column 0 and turns right, then
        // arrives in column 2 from the left and turns down; on any other row these cells would
        // carry vertical flags or none.
        EXPECT_EQ(grid->get(c.row, 0), Cell::line(LineFlag::Up | LineFlag::Right));
        EXPECT_EQ(grid->get(c.row, 2), Cell::line(LineFlag::Left | LineFlag::Down));
    }
}

TEST(RenderEdges, ArrowheadCoversLineAndLineSparesBox) {
    // The second edge's horizontal leg runs through the first edge's
    // arrowhead and its last leg along the head box of the first: neither
    // changes.
    Scene scene;
    // The second edge has rows 1 to 8 between its boxes, so its bend falls on row 4, which is
    // exactly the arrowhead row of the first edge. Moving any of these boxes can make the two miss
    // each other, and the test would then show nothing.
    scene.node({0, 0, 5, 3}).node({0, 5, 5, 3}).node({8, 0, 1, 1}).node({0, 9, 1, 1});
    scene.edge(0, 1).edge(2, 3);
    EXPECT_EQ(draw(scene, 10, 10), pic(R"(
┌───┐   o
│ a │   │
└───┘   │
  │     │
┌─▼─────┘
┌───┐
│ b │
└───┘
▼
o
)"));
}

TEST(ClassifyEdges, KindsAndLanes) {
    Scene scene;
    // All centres have x = 100, so the side of a lane depends on the edge's points alone. The
    // boxes span columns 4 to 24, which fixes where the lanes on either side begin.
    scene.node({4, 0, 5, 3}, 100.0).node({4, 4, 5, 3}, 100.0).node({20, 4, 5, 3}, 100.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A side edge goes left only if its tail's centre lies right of the mean x of its points.
    // Points at 0 and 10 have mean 5, and 100 > 5 sends the edge left. A mean that is not a number
    // makes the comparison false, and so does a mean of exactly 100, so both go right.
    scene.edge(0, 1)                           // 0: downward
        .edge(1, 0, {{200, 0}})                // 1: up, right lane
        .edge(1, 0, {{0, 0}, {10, 0}})         // 2: up, left lane
        .edge(1, 2)                            // 3: same row, no points: right
        .edge(0, 0, {{50, 0}})                 // 4: loop, left
        .edge(1, 0, {{nan, 0}})                // 5: mean not a number: right
        .edge(1, 0, {{0, 0}})                  // 6: left, crowding into column 0
        .edge(1, 0, {{100, 0}})                // 7: tail not right of the mean: right
        .edge(0, 7);                           // 8: head outside the layout: not drawn
    const EdgeClasses k = classify_edges(scene.edges, scene.nodes, scene.rects);
    EXPECT_EQ(k.downward, (std::vector<std::size_t>{0}));
    EXPECT_EQ(k.side, (std::vector<std::size_t>{1, 2, 3, 4, 5, 6, 7}));
    // There is one lane slot for each edge, including those without a lane, so lanes can be
    // indexed by edge number. The edge with an unknown head keeps an empty slot and appears in
    // neither list.
    ASSERT_EQ(k.lanes.size(), scene.edges.size());
    // Right lanes start two columns beyond the first free column, 25 + 2 = 27, and go on in steps
    // of two in edge order: 27, 29, 31, 33. Left lanes start three columns before the leftmost
    // box, 4 - 3 = 1; the next would be negative and stays at column 0, where later ones join it.
    const std::vector<std::optional<std::pair<std::uint64_t, LaneSide>>> expected = {
        std::nullopt,
        {{27, LaneSide::Right}},
        {{1, LaneSide::Left}},
        {{29, LaneSide::Right}},
        {{0, LaneSide::Left}},
        {{31, LaneSide::Right}},
        {{0, LaneSide::Left}},
        {{33, LaneSide::Right}},
        std::nullopt,
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        // Stops the test on a mismatch, because the checks below read through the optional and
        // need a value there.
        ASSERT_EQ(k.lanes[i].has_value(), expected[i].has_value());
        if (!expected[i]) continue;
        EXPECT_EQ(k.lanes[i]->col, expected[i]->first);
        EXPECT_EQ(k.lanes[i]->side, expected[i]->second);
    }
}

TEST(ClassifyEdges, LeftLanesStepOutwardsFromTheLeftmostBox) {
    Scene scene;
    scene.node({10, 0, 5, 3}, 100.0).node({10, 4, 5, 3}, 100.0);
    // Five equal edges want the left side. From the box at column 10 the lanes are 7, 5, 3 and 1,
    // and the fifth is held at 0 where an unsigned subtraction would wrap to a huge column.
    for (int i = 0; i < 5; ++i) scene.edge(1, 0, {{0, 0}});
    const EdgeClasses k = classify_edges(scene.edges, scene.nodes, scene.rects);
    std::vector<std::uint64_t> cols;
    for (const auto& lane : k.lanes) cols.push_back(lane->col);
    EXPECT_EQ(cols, (std::vector<std::uint64_t>{7, 5, 3, 1, 0}));

    // With no boxes there is no leftmost or rightmost column to measure lanes from, so empty input
    // has to give empty lists.
    const EdgeClasses none = classify_edges({}, {}, {});
    EXPECT_TRUE(none.downward.empty() && none.side.empty() && none.lanes.empty());
}

TEST(DrawManhattanPath, Legs) {
    struct Case {
        const char* name;
        Path path;
        bool skip_first_leg;
        std::string expected;
    };
    // Path positions are row first and column second, the opposite of the rectangles above. The
    // path {0,1}, {2,1}, {2,3}, {3,3} goes down column 1, right along row 2 and down column 3.
    const std::vector<Case> cases = {
        {"nothing for a single position", {{1, 1}}, false, "\n"},
        {"a leg of no length gets both vertical flags", {{1, 1}, {1, 1}}, false, "\n │\n"},
        {"a diagonal leg draws nothing", {{0, 0}, {2, 3}}, false, "\n"},
        {"a first leg of one cell connects upwards only",
         {{1, 1}, {1, 1}, {1, 3}, {2, 3}},
         false,
         "\n └─┐\n   │\n"},
        {"a skipped first leg leaves only the bend cell",
         {{0, 1}, {2, 1}, {2, 3}, {3, 3}},
         true,
         "\n\n └─┐\n   │\n"},
        {"the skip applies only to a vertical first leg of four positions",
         {{0, 0}, {0, 2}, {2, 2}, {2, 3}},
         true,
         "──┐\n  │\n  └─\n"},
        {"a straight path is drawn whole even when skipping", {{0, 1}, {2, 1}}, true,
         " │\n │\n │\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto grid = CharGrid::create(5, 4);
        ASSERT_TRUE(grid);
        draw_manhattan_path_ex(*grid, c.path, c.skip_first_leg);
        // The rendered text drops blanks at line ends and empty rows at the bottom, so a grid on
        // which nothing was drawn is a single line break and not four.
        EXPECT_EQ(grid->render(), c.expected);
    }
}

TEST(DrawManhattanPath, SkippedLegMergesIntoTheBendCell) {
    auto grid = CharGrid::create(5, 4);
    ASSERT_TRUE(grid);
    // The two bend cells are filled beforehand with a horizontal line and an overlay character, to
    // show what a bend does to each when its first leg is skipped. The line gains Up and becomes a
    // tee, and the overlay stays as it is.
    grid->set(2, 1, Cell::line(LineFlag::Left | LineFlag::Right));
    grid->set(2, 3, Cell::overlay(U'x'));
    draw_manhattan_path_ex(*grid, {{0, 1}, {2, 1}, {2, 2}, {3, 2}}, true);
    draw_manhattan_path_ex(*grid, {{0, 3}, {2, 3}, {2, 4}, {3, 4}}, true);
    EXPECT_EQ(grid->get(2, 1), Cell::line(LineFlag::Up | LineFlag::Left | LineFlag::Right));
    EXPECT_EQ(grid->get(2, 3), Cell::overlay(U'x'));
    // The skipped leg would have passed through this cell, so it must still be blank. Only the
    // bend cell may show that the line comes from above.
    EXPECT_EQ(grid->get(1, 1), Cell());
}

TEST(RenderEdges, FarAwayAndDegenerateGeometryIsClipped) {
    // Large enough that no leg could be walked cell by cell, yet the sum of two such coordinates
    // still fits in 64 bits. The routes must be cut to the grid for this test to finish.
    constexpr std::uint64_t far = std::uint64_t{1} << 62;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Scene scene;
    scene.node({0, 0, 3, 3}).node({far, far, 5, 3}).node({2, 0, 0, 0}).node({0, far, 3, 3});
    scene.edge(0, 1, {{nan, nan}, {nan, nan}, {nan, nan}, {nan, nan}}, "far")
        .edge(1, 0, {{nan, 0}}, "back")
        .edge(2, 2, {}, "empty box")
        .edge(0, 3, {}, "down")
        .edge(3, 1, {}, "across");
    // The boxes are not drawn here: draw_boxes cannot take the box of size zero, and the picture
    // is about the routes alone. The top left corner therefore looks empty although a node lies
    // there, and the arrowhead in column 3 of row 1 stands directly beside that 3 cell wide box.
    auto grid = CharGrid::create(6, 6);
    ASSERT_TRUE(grid);
    render_edges(*grid, scene.edges, scene.rects,
                 classify_edges(scene.edges, scene.nodes, scene.rects), test_scale(),
                 TrimStrategy::End, std::nullopt);
    // Routes towards the far boxes are clipped; the bend row of the edge to
    // the far box is pushed below the label of the straight edge.
    EXPECT_EQ(grid->render(), "  ◀───\n   ◀──\n\n │down\n │\n ├────\n");
}

}  // namespace
}  // namespace kresto
