// Sorting what mostly comes in order already: a run found in order, or in
// reverse, costs a pass; two halves each in order are merged rather than
// sorted afresh; values with small whole keys (a box, a row) go by a
// counting sort; and values that repeat a good deal are made distinct
// before they are sorted.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstddef>
#include <functional>
#include <iterator>
#include <limits>
#include <span>
#include <utility>
#include <vector>

namespace kresto {

// Whether [first, last) was in order by `before` (a strict weak order) or
// in reverse, which is then turned round; otherwise it is left as it was.
template <class It, class Before>
bool order_if_monotone(It first, It last, Before before) {
    if (std::is_sorted(first, last, before)) return true;
    if (!std::is_sorted(std::make_reverse_iterator(last), std::make_reverse_iterator(first), before)) return false;
    std::reverse(first, last);
    return true;
}

// Sorts v by `before` (a strict weak order), given that [0, mid) and
// [mid, end) are often each in order or in reverse. Elements alike may end
// in any order among themselves, as with std::sort.
template <class T, class Before = std::less<>>
void sort_halves(std::vector<T>& v, std::size_t mid, Before before = {}) {
    const auto middle = v.begin() + static_cast<std::ptrdiff_t>(std::min(mid, v.size()));
    const bool first_in_order = order_if_monotone(v.begin(), middle, before);
    const bool second_in_order = order_if_monotone(middle, v.end(), before);
    if (first_in_order && second_in_order)
        std::inplace_merge(v.begin(), middle, v.end(), before);
    else
        std::sort(v.begin(), v.end(), before);
}

// `values` in order of key(v), values of one key in the order they came: a
// counting sort. Values whose key is `keys` or more are left out. When
// `starts` is given, it gets where each key's values begin (keys + 1 of
// them, the last the number kept).
template <class T, class Key>
std::vector<T> counting_sorted(std::span<const T> values, std::size_t keys, Key key,
                               std::vector<std::size_t>* starts = nullptr) {
    std::vector<std::size_t> first(keys + 1, 0);
    for (const T& v : values)
        if (const std::size_t k = key(v); k < keys) ++first[k + 1];
    for (std::size_t k = 0; k < keys; ++k) first[k + 1] += first[k];
    std::vector<T> out(first[keys]);
    std::vector<std::size_t> next(first.begin(), first.end() - 1);
    for (const T& v : values)
        if (const std::size_t k = key(v); k < keys) out[next[k]++] = v;
    if (starts != nullptr) *starts = std::move(first);
    return out;
}

// `values` in order, each once, as sorting them and dropping repeats leaves
// them. Values that repeat a good deal cost little: each distinct one is
// found by its bits in an open-addressed table, and only they are sorted.
// (Not when a value is not a number or is a negative zero: where such a
// value lands, or which of two zeros stays, only sorting them all tells.)
inline std::vector<double> sorted_distinct(std::vector<double> values) {
    const bool by_bits = std::none_of(values.begin(), values.end(), [](double v) {
        return std::isnan(v) || (v == 0.0 && std::signbit(v));
    });
    if (!by_bits || values.size() < 2) {
        std::sort(values.begin(), values.end());
        values.erase(std::unique(values.begin(), values.end()), values.end());
        return values;
    }
    // A vacant slot holds the bits of a not-a-number, which no value has.
    const auto vacant = std::bit_cast<std::uint64_t>(std::numeric_limits<double>::quiet_NaN());
    const int bits = std::bit_width(values.size() * 2);
    const std::size_t mask = (std::size_t{1} << bits) - 1;
    std::vector<std::uint64_t> table(mask + 1, vacant);
    std::size_t distinct = 0;
    for (const double v : values) {
        const auto b = std::bit_cast<std::uint64_t>(v);
        std::size_t s = static_cast<std::size_t>((b * 0x9E3779B97F4A7C15u) >> (64 - bits)) & mask;
        while (table[s] != vacant && table[s] != b) s = (s + 1) & mask;
        if (table[s] == vacant) {
            table[s] = b;
            values[distinct++] = v;
        }
    }
    values.resize(distinct);
    std::sort(values.begin(), values.end());
    return values;
}

}  // namespace kresto
