// Distinct values in order: found by their bits or sorted outright, the
// same values come out as sorting them all and dropping repeats gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

#include "sorting.h"

namespace kresto {
namespace {

std::vector<std::uint64_t> bits_of(const std::vector<double>& v) {
    std::vector<std::uint64_t> out;
    for (const double d : v) out.push_back(std::bit_cast<std::uint64_t>(d));
    return out;
}

TEST(Sorting, SortedDistinctLeavesWhatSortingAndDroppingRepeatsLeaves) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<std::vector<double>> cases = {
        {},
        {3.5},
        {2, 2},
        {5, 1, 5, 3, 1, 1, 5, 3},
        {-1, 0, 1, 0, -1, 1e300, -1e300, inf, -inf, inf},
        {0.1 + 0.2, 0.3, 0.3, 0.1 + 0.2},  // close, yet two values
        {4, -0.0, 0.0, 2, -0.0},            // zeros alike in value, not in bits
        {7, nan, 2, 7, nan, 1},
    };
    // Many values, few of them distinct, in no order.
    cases.emplace_back();
    for (int i = 0; i < 1000; ++i) cases.back().push_back((i * 7919 % 37) * 0.5 - 4);
    for (const auto& values : cases) {
        std::vector<double> expected = values;
        std::sort(expected.begin(), expected.end());
        expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        EXPECT_EQ(bits_of(sorted_distinct(values)), bits_of(expected)) << values.size() << " values";
    }
}

}  // namespace
}  // namespace kresto
