#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <random>
#include <vector>

#include "hand_layout.h"
#include "room.h"
#include "semantics.h"

namespace kresto {
namespace {

// The cuts only speed the search up: every point maps to the same cell
// with them as without, wherever the keys lie and however close together,
// at the keys themselves and between them.
TEST(AxisMap, CutsChangeNoAnswer) {
    struct Case {
        double first, step;
        std::size_t count;
    };
    const Case cases[] = {
        {0.0, 18.0, 40},          // points of an ordinary layout
        {-5000.0, 0.25, 500},     // negative, dense
        {1e12 - 4000, 1e-3, 64},  // large values, spacing near their precision
        {0.0, 1e-300, 50},        // tiny spacing
    };
    std::mt19937_64 random(7);
    for (const auto& [first, step, count] : cases) {
        SCOPED_TRACE(first);
        AxisMap plain;
        std::uniform_real_distribution<double> gap(0.5, 3.0);
        double k = first;
        for (std::size_t i = 0; i < count; ++i) {
            plain.keys.push_back(k);
            plain.cells.push_back(static_cast<std::int64_t>(3 * i));
            const double next = k + step * gap(random);
            k = next > k ? next : std::nextafter(k, 1e300);
        }
        AxisMap cut = plain;
        cut.index_keys();
        ASSERT_FALSE(cut.cuts.empty());
        std::vector<double> probes;
        for (double key : plain.keys) {
            probes.push_back(key);
            probes.push_back(std::nextafter(key, -1e300));
            probes.push_back(std::nextafter(key, 1e300));
        }
        std::uniform_real_distribution<double> any(plain.keys.front() - step, plain.keys.back() + step);
        for (int i = 0; i < 2000; ++i) probes.push_back(any(random));
        for (double p : probes) ASSERT_EQ(cut.at(p), plain.at(p)) << p;
    }
}

// Inside a band, a point takes its band's map; in the channel between two
// bands of different maps, it goes from the one to the other; beyond the
// first and last band, it keeps theirs.
TEST(BandMaps, APointTakesItsBandsMapAndGoesOverBetweenBands) {
    BandMaps bands;
    bands.lo = {0, 100};
    bands.hi = {20, 120};
    bands.group = {0, 1};
    bands.maps.resize(2);
    bands.maps[0].keys = bands.maps[1].keys = {0, 100};
    bands.maps[0].cells = {0, 10};
    bands.maps[1].cells = {20, 40};
    const struct {
        double along, expect;
    } cases[] = {{-50, 5}, {10, 5}, {20, 5}, {60, 17.5}, {100, 30}, {110, 30}, {500, 30}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(bands.at(50, c.along), c.expect) << c.along;
    bands.group = {0, 0};
    EXPECT_DOUBLE_EQ(bands.at(50, 60), 5);
}

// A root over four leaves that Graphviz spread far apart, each leaf's edge
// from the root.
LayoutGraph wide_fan() {
    Layout l(1300, 200);
    l.node("root", 650, 180);
    for (std::size_t i = 0; i < 4; ++i) l.node("leaf" + std::to_string(i), 50 + 400 * static_cast<double>(i), 20).edge(0, 1 + i);
    return l.g;
}

// Packed across the ranks, the room keeps every box's gap and the order
// Graphviz gave, gives back the rest, and leaves a lone box centred over
// the rank below it; any share in between lies between the two.
TEST(RoomPlan, SpreadPacksTheRanksKeepingGapsAndOrder) {
    const LayoutGraph g = wide_fan();
    const Semantics looks = read_semantics(g, std::nullopt, TrimStrategy::Smart);
    const RoomPlan plan = plan_room(g, looks, 0);
    const Room loose = plan.solve(looks), half = plan.solve(looks, 0.5), tight = plan.solve(looks, 0.0);
    EXPECT_LT(tight.width, half.width);
    EXPECT_LT(half.width, loose.width);
    EXPECT_LT(tight.width, loose.width / 3);
    for (const Room* room : {&loose, &half, &tight}) {
        for (std::size_t i = 2; i <= 4; ++i) {
            const CellRect &l = room->boxes[i - 1], &r = room->boxes[i];
            EXPECT_GE(r.col, l.col + l.width + 3) << i;  // three blank columns between
        }
        EXPECT_EQ(room->boxes[0].row, loose.boxes[0].row);
    }
    const CellRect &root = tight.boxes[0], &first = tight.boxes[1], &last = tight.boxes[4];
    const auto mid = [](const CellRect& b) { return static_cast<std::int64_t>(b.col + b.width / 2); };
    EXPECT_LE(std::abs(2 * mid(root) - mid(first) - mid(last)), 4);
}

// A wide box alone in the upper rank, left of the five boxes of the lower
// one, with or without a frame round the wide box and the first of the
// five.
LayoutGraph wide_over_five(bool framed) {
    Layout l(1400, 200);
    l.node("a_rather_long_label_of_30_char", 150, 160);
    l.g.nodes.back().width = 280;
    for (std::size_t i = 0; i < 5; ++i) l.node("n" + std::to_string(i), 400 + 200 * static_cast<double>(i), 40);
    if (framed) l.cluster("cluster_x", {0, 10, 450, 190}, {0, 1});
    return l.g;
}

// Packed, each rank takes the room of its own boxes: the lower rank's boxes
// no longer wait for the wide box above to end, and keep their order and
// gaps. Ranks that a frame holds together are packed as one, as they must
// keep the frame's sides straight.
TEST(RoomPlan, PackedRanksTakeTheirOwnRoomUnlessAFrameHoldsThemTogether) {
    for (const bool framed : {false, true}) {
        SCOPED_TRACE(framed);
        const LayoutGraph g = wide_over_five(framed);
        const Semantics looks = read_semantics(g, std::nullopt, TrimStrategy::Smart);
        const Room tight = plan_room(g, looks, 0).solve(looks, 0.0);
        std::uint64_t lower = 0;  // the lower rank's boxes and gaps
        for (std::size_t i = 1; i <= 5; ++i) {
            lower += tight.boxes[i].width + (i > 1 ? 3 : 0);
            if (i > 1) {
                EXPECT_GE(tight.boxes[i].col, tight.boxes[i - 1].col + tight.boxes[i - 1].width + 3) << i;
            }
        }
        const std::uint64_t wide = tight.boxes[0].width;
        if (framed) {
            EXPECT_GE(tight.boxes[2].col, tight.boxes[0].col + wide);
        } else {
            EXPECT_LT(tight.boxes[1].col, tight.boxes[0].col + wide);
            EXPECT_LE(tight.width, std::max(wide, lower) + 8);
        }
    }
}

// Packed, a line that slants down through ranks it does not end in runs
// straight where their gaps let it: each rank's map puts it where the rank
// above put it, not where its own share of the slant would.
TEST(RoomPlan, PackedLinesRunStraightThroughTheRanksTheyPass) {
    Layout l(1400, 400);
    l.node("top", 100, 380).node("bottom", 400, 20).edge(0, 1);
    // The upper of the two ranks between holds a row of boxes to the right
    // that sets the packed width; the lower one has room to spare.
    for (std::size_t i = 0; i < 6; ++i) l.node("u" + std::to_string(i), 700 + 120 * static_cast<double>(i), 260);
    l.node("v", 1300, 140);
    const Semantics looks = read_semantics(l.g, std::nullopt, TrimStrategy::Smart);
    const RoomPlan plan = plan_room(l.g, looks, 0);
    const Room tight = plan.solve(looks, 0.0), loose = plan.solve(looks, 1.0);
    // Where the straight spline crosses the two ranks between.
    const Point upper{100 + 300 * (380 - 260) / 360.0, 260}, lower{100 + 300 * (380 - 140) / 360.0, 140};
    EXPECT_LT(loose.at(upper).col + 5, loose.at(lower).col);  // slanted as laid out
    EXPECT_EQ(std::lround(tight.at(upper).col), std::lround(tight.at(lower).col));
}

}  // namespace
}  // namespace kresto
