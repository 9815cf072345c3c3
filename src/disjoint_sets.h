// Disjoint sets of the numbers 0 to n - 1 (union-find with path halving):
// the things that other things hold together, such as the ranks one cluster
// frame spans or the nodes one path of edges joins. Each set is known by its
// least member.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace kresto {

class DisjointSets {
public:
    // n sets of one member each.
    explicit DisjointSets(std::size_t n = 0) : parent_(n) {
        for (std::size_t i = 0; i < n; ++i) parent_[i] = i;
    }

    std::size_t size() const { return parent_.size(); }

    // The least member of i's set (i < size()).
    std::size_t root(std::size_t i) {
        while (parent_[i] != i) i = parent_[i] = parent_[parent_[i]];
        return i;
    }

    // The sets of a and b made one (both < size()).
    void join(std::size_t a, std::size_t b) {
        const std::size_t ra = root(a), rb = root(b);
        if (ra != rb) parent_[std::max(ra, rb)] = std::min(ra, rb);
    }

private:
    std::vector<std::size_t> parent_;
};

}  // namespace kresto
