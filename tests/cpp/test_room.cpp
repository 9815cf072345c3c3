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

}  // namespace
}  // namespace kresto
