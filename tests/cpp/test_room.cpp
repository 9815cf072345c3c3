#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "room.h"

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

}  // namespace
}  // namespace kresto
