// Sorting a vector whose two halves often come in order already, as the
// ends of lines do when gathered first at their tails, then at their
// heads: a half found in order, or in reverse, costs one pass, and the two
// are then merged rather than sorted afresh.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <iterator>
#include <utility>
#include <vector>

namespace kresto {

// Sorts v by `before` (a strict weak order), given that [0, mid) and
// [mid, end) are often each in order or in reverse. Elements alike may end
// in any order among themselves, as with std::sort.
template <class T, class Before = std::less<>>
void sort_halves(std::vector<T>& v, std::size_t mid, Before before = {}) {
    const auto middle = v.begin() + static_cast<std::ptrdiff_t>(std::min(mid, v.size()));
    bool halves_in_order = true;
    for (const auto& [first, last] : {std::pair{v.begin(), middle}, std::pair{middle, v.end()}}) {
        if (std::is_sorted(first, last, before)) continue;
        if (std::is_sorted(std::make_reverse_iterator(last), std::make_reverse_iterator(first), before))
            std::reverse(first, last);
        else
            halves_in_order = false;
    }
    if (halves_in_order)
        std::inplace_merge(v.begin(), middle, v.end(), before);
    else
        std::sort(v.begin(), v.end(), before);
}

}  // namespace kresto
