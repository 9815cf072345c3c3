// The layout as Graphviz reported it: points (1/72 inch), y growing upwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kresto {

struct Point {
    double x = 0.0;
    double y = 0.0;
};

struct BoundingBox {
    double llx = 0.0;
    double lly = 0.0;
    double urx = 0.0;
    double ury = 0.0;
};

// Every member of a json0 object whose value is a JSON string, verbatim (no
// escape replaced), in document order. The drawings that need more than the
// typed fields below look attributes up here; reading them never fails.
//
// A layout holds thousands of these, so each keeps its names and values in
// one block of its own: the count, then where each name and value ends, then
// the texts back to back. Reading yields (name, value) views into the block.
// Build one by hand from a braced list: Attrs{{"shape", "box"}, ...}.
class Attrs {
public:
    using value_type = std::pair<std::string_view, std::string_view>;

    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using iterator_concept = std::forward_iterator_tag;
        using value_type = Attrs::value_type;
        using reference = Attrs::value_type;
        using pointer = void;
        using difference_type = std::ptrdiff_t;

        const_iterator() = default;
        value_type operator*() const { return (*attrs_)[index_]; }
        const_iterator& operator++() {
            ++index_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator old = *this;
            ++index_;
            return old;
        }
        bool operator==(const const_iterator& other) const { return index_ == other.index_; }

    private:
        friend class Attrs;
        const_iterator(const Attrs* attrs, std::size_t index) : attrs_(attrs), index_(index) {}
        const Attrs* attrs_ = nullptr;
        std::size_t index_ = 0;
    };
    using iterator = const_iterator;

    // Gathers names and values, then makes an Attrs of them in one allocation.
    // Reusable: take() leaves it empty with its room kept.
    class Builder {
    public:
        void add(std::string_view name, std::string_view value);
        std::size_t size() const { return ends_.size() / 2; }
        Attrs take();

    private:
        std::string text_;
        std::vector<std::uint32_t> ends_;  // name end, value end, ... into text_
    };

    Attrs() = default;
    Attrs(std::initializer_list<value_type> items);
    Attrs(const Attrs& other);
    Attrs(Attrs&& other) noexcept = default;
    Attrs& operator=(const Attrs& other);
    Attrs& operator=(Attrs&& other) noexcept = default;
    ~Attrs() = default;

    std::size_t size() const { return block_ ? block_[0] : 0; }
    bool empty() const { return size() == 0; }
    value_type operator[](std::size_t i) const;
    value_type back() const { return (*this)[size() - 1]; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    // Appends one attribute (copies the block: for building by hand).
    void emplace_back(std::string_view name, std::string_view value);
    void push_back(const value_type& item) { emplace_back(item.first, item.second); }

    friend bool operator==(const Attrs& a, const Attrs& b);
    friend std::optional<std::string_view> find_attr(const Attrs& attrs, std::string_view key);

private:
    // [count, name end 0, value end 0, ..., texts]; null when empty.
    std::unique_ptr<std::uint32_t[]> block_;
};

// The value of the first attribute named `key`, if any.
std::optional<std::string_view> find_attr(const Attrs& attrs, std::string_view key);

enum class RankDir : std::uint8_t { TB = 0, BT = 1, LR = 2, RL = 3 };

enum class NodeShape : std::uint8_t { Box = 0, DoubleCircle = 1, Other = 2 };

struct Node {
    std::string name;
    std::string label;                     // escapes already replaced; may hold line feeds
    std::optional<std::string> fillcolor;  // verbatim; present-and-empty is possible
    std::uint64_t gvid = 0;
    Point pos;                             // centre
    double width = 0.0;                    // points
    double height = 0.0;                   // points
    NodeShape shape = NodeShape::Other;
    Attrs attrs;
};

struct Edge {
    std::uint64_t gvid = 0;
    std::size_t tail = 0;                  // index into LayoutGraph::nodes
    std::size_t head = 0;                  // index into LayoutGraph::nodes
    std::vector<Point> points;             // spline control points
    std::optional<Point> start;            // "s," point
    std::optional<Point> end;              // "e," point
    std::optional<std::string> label;      // never present-and-empty
    std::optional<Point> label_pos;
    Attrs attrs;
};

struct Subgraph {
    std::string name;                      // begins with "cluster_" in `subgraphs`
    std::string label;                     // verbatim
    std::optional<std::string> style;
    BoundingBox bb;
    Attrs attrs;
    std::vector<std::size_t> nodes;        // member nodes, indices into LayoutGraph::nodes
    std::vector<std::size_t> children;     // nested clusters, indices into LayoutGraph::clusters
};

struct LayoutGraph {
    std::vector<Node> nodes;
    std::vector<Edge> edges;
    std::vector<Subgraph> subgraphs;       // the clusters as classic draws them
    BoundingBox bb;
    RankDir rankdir = RankDir::TB;
    // What the faithful drawing reads beyond the above.
    bool directed = true;                  // top-level "directed"
    bool strict = false;                   // top-level "strict": one edge between two nodes
    // The seconds dot took to lay the text out (all of its graphs); 0 when
    // the layout was not timed.
    double dot_seconds = 0.0;
    Attrs attrs;                           // the graph's own string attributes
    // Every cluster Graphviz laid out, whatever its name: each element of
    // "objects" below "_subgraph_cnt" that has a readable "bb", in order.
    std::vector<Subgraph> clusters;
};

// Classifications of json0 attribute texts.
RankDir rankdir_from_text(std::string_view text);
NodeShape shape_from_text(std::string_view text);

}  // namespace kresto
