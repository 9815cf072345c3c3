// The router on hand-made canvases: lines that must go round a box or jog
// past one, a search that finds the same line whatever the router searched
// before, lines planned on the tracks between ranks, and loops.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "channels.h"
#include "loops.h"
#include "routes.h"

namespace kresto {
namespace {

// A box above another with a wide one between them, `shift` columns to the
// right: the line from the top box down to the bottom one must go round.
void add_detour(std::vector<CellRect>& boxes, std::uint64_t shift) {
    boxes.push_back({10 + shift, 2, 12, 3});
    boxes.push_back({4 + shift, 12, 30, 3});
    boxes.push_back({10 + shift, 24, 12, 3});
}

RouteJob down_job(std::size_t first, std::uint64_t shift, std::int32_t net) {
    RouteJob job{first, first + 2, Side::Bottom, Side::Top, net, SharedEnd::None, {}, {}, {}};
    const double col = 16.0 + static_cast<double>(shift);
    job.guide = {{col, 5.0}, {col, 14.0}, {col, 23.0}};
    return job;
}

bool inside(const CellRect& b, GridPos p) {
    return p.row >= static_cast<std::int64_t>(b.row) && p.col >= static_cast<std::int64_t>(b.col) &&
           p.row < static_cast<std::int64_t>(b.row + b.height) && p.col < static_cast<std::int64_t>(b.col + b.width);
}

// The cells of a line of steps of one cell, from `from` by each run of
// `steps` cells in direction (dr, dc).
std::vector<GridPos> walk(GridPos from, std::initializer_list<std::array<std::int64_t, 3>> runs) {
    std::vector<GridPos> cells{from};
    for (const auto& [dr, dc, steps] : runs)
        for (std::int64_t t = 0; t < steps; ++t) cells.push_back({cells.back().row + dr, cells.back().col + dc});
    return cells;
}

TEST(Polyline, KeepsALineAsItsTurnsAndGivesBackEveryCell) {
    struct Case {
        std::vector<GridPos> cells;
        std::size_t corners;
    };
    const std::vector<Case> cases = {
        {{{3, 4}}, 1},
        {walk({3, 4}, {{0, 1, 1}}), 2},
        {walk({3, 4}, {{1, 0, 9}}), 2},
        {walk({3, 4}, {{1, 0, 2}, {0, 1, 5}, {1, 0, 1}, {0, -1, 7}, {-1, 0, 3}}), 6},
        {walk({0, 0}, {{0, 1, 1}, {1, 0, 1}, {0, 1, 1}, {1, 0, 1}}), 5},  // a staircase turns at every cell
    };
    for (const Case& c : cases) {
        const Polyline line(c.cells);
        EXPECT_EQ(line.corners().size(), c.corners);
        EXPECT_EQ(line.cells(), c.cells);
        // Through its corners again, with each given twice and a cell on
        // the way straight on between: the same line.
        std::vector<GridPos> padded;
        for (const GridPos& p : line.corners()) padded.insert(padded.end(), {p, p});
        if (c.cells.size() > 2) padded.insert(padded.begin() + 2, c.cells[1]);
        EXPECT_EQ(Polyline::through(padded).cells(), c.cells);
        EXPECT_EQ(Polyline::through(padded).corners().size(), c.corners);
        // And the same, kept in the room of the corners given.
        EXPECT_EQ(Polyline::through(std::vector<GridPos>(padded)).cells(), c.cells);
        EXPECT_EQ(Polyline::through(std::move(padded)).corners().size(), c.corners);
    }
}

TEST(Router, PlacesALineGivenAsCellsOnlyIfItStepsOneCellAtATimeFromSideToSide) {
    // a above b; the line between them runs down column 13, from the row
    // below a (5) to the row above b (11).
    const std::vector<CellRect> boxes = {{10, 2, 8, 3}, {10, 12, 8, 3}};
    const RouteJob job{0, 1, Side::Bottom, Side::Top, 0, SharedEnd::None, {}, {}, {}};
    const std::vector<GridPos> straight = walk({5, 13}, {{1, 0, 6}});
    struct Case {
        const char* what;
        std::vector<GridPos> cells;
        bool placed;
    };
    const std::vector<Case> cases = {
        {"straight down", straight, true},
        {"a cell given twice, then a step of two, its ends still in line",
         {{5, 13}, {6, 13}, {7, 13}, {7, 13}, {9, 13}, {10, 13}, {11, 13}}, false},
        {"a step of two", {{5, 13}, {6, 13}, {8, 13}, {9, 13}, {10, 13}, {11, 13}}, false},
        {"a step across", walk({5, 13}, {{1, 0, 3}, {1, 1, 1}, {1, 0, 2}}), false},
        {"not from beside a", walk({6, 13}, {{1, 0, 5}}), false},
    };
    for (const Case& c : cases) {
        Router router(30, 20);
        for (const CellRect& b : boxes) router.add_box(b);
        EXPECT_EQ(router.place(job, boxes, c.cells), c.placed) << c.what;
    }
    // By its corners, the same straight line.
    Router router(30, 20);
    for (const CellRect& b : boxes) router.add_box(b);
    EXPECT_TRUE(router.place(job, boxes, Polyline(straight)));
    EXPECT_EQ(router.net_at(8, 13), 0);
}

TEST(Router, GoesRoundABoxBetweenItsEnds) {
    std::vector<CellRect> boxes;
    add_detour(boxes, 0);
    Router router(60, 40);
    for (const CellRect& b : boxes) router.add_box(b);
    const std::optional<Route> route = router.route(down_job(0, 0, 0), boxes);
    ASSERT_TRUE(route);
    const std::vector<GridPos>& cells = route->cells;
    ASSERT_GE(cells.size(), 2u);
    EXPECT_EQ(cells.front().row, 5);  // just below the top box
    EXPECT_EQ(cells.back().row, 23);  // just above the bottom one
    for (std::size_t i = 0; i < cells.size(); ++i) {
        for (const CellRect& b : boxes) EXPECT_FALSE(inside(b, cells[i])) << i;
        if (i > 0) {
            EXPECT_EQ(std::abs(cells[i].row - cells[i - 1].row) + std::abs(cells[i].col - cells[i - 1].col), 1) << i;
        }
    }
    // Round the wide box: past one of its ends, with a blank column between.
    bool passed = false;
    for (const GridPos& p : cells) passed = passed || (p.row == 13 && (p.col <= 2 || p.col >= 35));
    EXPECT_TRUE(passed);
}

TEST(Router, FindsTheSameLineWhateverItSearchedBefore) {
    // Two copies of the scene, far enough apart that routing in the left one
    // leaves the right one's search window untouched.
    std::vector<CellRect> boxes;
    add_detour(boxes, 0);
    add_detour(boxes, 130);
    auto fresh = [&] {
        Router router(200, 60);
        for (const CellRect& b : boxes) router.add_box(b);
        return router;
    };
    Router alone = fresh();
    const std::optional<Route> expected = alone.route(down_job(3, 130, 7), boxes);
    ASSERT_TRUE(expected);

    // Searches of several window sizes first, some cut short once found,
    // one over a spline that widens its window.
    Router used = fresh();
    RouteJob wide = down_job(0, 0, 1);
    wide.guide = {{16.0, 5.0}, {90.0, 50.0}, {16.0, 23.0}};
    ASSERT_TRUE(used.route(wide, boxes));
    ASSERT_TRUE(used.route(down_job(0, 0, 2), boxes));
    ASSERT_TRUE(used.route(down_job(0, 0, 3), boxes));
    RouteJob up{2, 0, Side::Top, Side::Bottom, 4, SharedEnd::None, {}, {}, {}};
    ASSERT_TRUE(used.route(up, boxes));

    const std::optional<Route> again = used.route(down_job(3, 130, 7), boxes);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->cells, expected->cells);
}

TEST(Router, LooksFurtherThanItsWindowsOnlyWhenAskedToAndFindsAWayFarRound) {
    // A canvas too large to search whole at once, and a wall 600 columns
    // wide between two boxes: no window near the ends holds a way round.
    const std::vector<CellRect> boxes = {{490, 2, 12, 3}, {200, 12, 600, 3}, {490, 24, 12, 3}};
    Router router(1000, 300);
    for (const CellRect& b : boxes) router.add_box(b);
    RouteJob job{0, 2, Side::Bottom, Side::Top, 0, SharedEnd::None, {{496.0, 5.0}, {496.0, 14.0}, {496.0, 23.0}}, {}, {}};
    EXPECT_FALSE(router.route(job, boxes));
    const std::optional<Route> route = router.route(job, boxes, Router::Reach::Canvas);
    ASSERT_TRUE(route);
    EXPECT_EQ(route->cells.front().row, 5);
    EXPECT_EQ(route->cells.back().row, 23);
    bool round = false;
    for (const GridPos& p : route->cells) {
        for (const CellRect& b : boxes) EXPECT_FALSE(inside(b, p)) << p.row << "," << p.col;
        round = round || (p.row == 13 && (p.col < 200 || p.col >= 800));
    }
    EXPECT_TRUE(round);
    router.release_scratch();
    EXPECT_EQ(router.net_at(route->cells.front().row, route->cells.front().col), 0);
}

TEST(Router, TakesOneJogOnTheFreeRowNearestTheMiddle) {
    // Boxes whose facing sides do not overlap: the line goes down, across
    // and down again, across on the row nearest the middle of the gap
    // (row 12) whose cells a line may run along. Between the two legs there
    // may be a box, which closes its rows and the ring around them, or a
    // cluster frame, which the line crosses at right angles.
    struct Case {
        const char* name;
        std::optional<CellRect> box;
        std::optional<CellRect> frame;
        std::int64_t jog_row;
    };
    const Case cases[] = {
        {"nothing between", std::nullopt, std::nullopt, 12},
        {"a box across the middle rows", CellRect{13, 11, 5, 3}, std::nullopt, 9},
        {"a box above the middle row", CellRect{13, 7, 5, 5}, std::nullopt, 13},
        {"a frame round the middle rows", std::nullopt, CellRect{13, 8, 5, 9}, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CellRect> boxes = {{4, 2, 8, 3}, {20, 20, 8, 3}};
        if (c.box) boxes.push_back(*c.box);
        Router router(40, 30);
        for (const CellRect& b : boxes) router.add_box(b);
        if (c.frame) router.add_frame(*c.frame, 0);
        RouteJob job{0, 1, Side::Bottom, Side::Top, 0, SharedEnd::None, {{8.0, 5.0}, {23.0, 19.0}}, {}, {}};
        const std::optional<Route> route = router.route(job, boxes);
        ASSERT_TRUE(route);
        std::vector<GridPos> expected;
        for (std::int64_t r = 5; r <= c.jog_row; ++r) expected.push_back({r, 8});
        for (std::int64_t col = 9; col <= 23; ++col) expected.push_back({c.jog_row, col});
        for (std::int64_t r = c.jog_row + 1; r <= 19; ++r) expected.push_back({r, 23});
        EXPECT_EQ(route->cells, expected);
    }
}

// The row of a planned line's track: the first row it runs along.
std::int64_t track_row(const std::vector<GridPos>& cells) {
    for (std::size_t i = 1; i < cells.size(); ++i)
        if (cells[i].row == cells[i - 1].row) return cells[i].row;
    return -1;
}

TEST(Channels, ALineComingDownAColumnTakesATrackAboveOneGoingOnDownIt) {
    // Rank 0: a (left), b (right); rank 1: c (below a), e (right of b).
    // a -> e comes down the column that b -> c goes on down into c: its
    // track must be above b -> c's, or the two would run into each other.
    const std::vector<CellRect> boxes = {{10, 2, 8, 3}, {40, 2, 8, 3}, {10, 20, 8, 3}, {60, 20, 8, 3}};
    const std::vector<std::int32_t> rank = {0, 0, 1, 1};
    Router router(80, 30);
    for (const CellRect& b : boxes) router.add_box(b);
    std::vector<RouteJob> jobs = {
        {0, 3, Side::Bottom, Side::Top, 0, SharedEnd::None, {{13.5, 5.0}, {64.0, 19.0}}, {}, {}},
        {1, 2, Side::Bottom, Side::Top, 1, SharedEnd::None, {{44.0, 5.0}, {13.5, 19.0}}, {}, {}},
    };
    const ChannelLines plan = plan_channels(router, jobs, boxes, rank, true, false);
    ASSERT_TRUE(plan.short_gaps.empty());
    ASSERT_EQ(plan.lines.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) ASSERT_FALSE(plan.lines[i].empty()) << i;
    EXPECT_EQ(plan.lines[0].front().col, plan.lines[1].back().col);  // the shared column
    EXPECT_LT(track_row(plan.lines[0].cells()), track_row(plan.lines[1].cells()));
    for (std::size_t i = 0; i < 2; ++i) EXPECT_TRUE(router.place(jobs[i], boxes, plan.lines[i].cells())) << i;
}

TEST(Loops, NestRoundTheCornerOfTheirSidesWithoutCrossing) {
    const std::vector<CellRect> boxes = {{6, 12, 9, 9}};
    Router router(40, 30);
    router.add_box(boxes[0]);
    std::vector<RouteJob> jobs(3, RouteJob{0, 0, Side::Right, Side::Top, 0, SharedEnd::None, {}, {}, {}});
    for (std::size_t i = 0; i < jobs.size(); ++i) jobs[i].net = static_cast<std::int32_t>(i);
    const LoopLines plan = plan_loops(router, jobs, boxes);
    ASSERT_TRUE(plan.rows.empty() && plan.cols.empty());
    std::vector<GridPos> seen;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const std::vector<GridPos> cells = plan.lines[i].cells();
        ASSERT_FALSE(cells.empty()) << i;
        EXPECT_EQ(cells.front().col, 15);  // beside the right side
        EXPECT_EQ(cells.back().row, 11);   // beside the top
        for (const GridPos& p : cells) {
            EXPECT_EQ(std::find(seen.begin(), seen.end(), p), seen.end()) << "loops meet at " << p.row << "," << p.col;
        }
        seen.insert(seen.end(), cells.begin(), cells.end());
        EXPECT_TRUE(router.place(jobs[i], boxes, cells)) << i;
    }
}

}  // namespace
}  // namespace kresto
