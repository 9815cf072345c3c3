// What the faithful drawing shows of each node, edge and cluster: which are
// drawn, where edges carry arrowheads, how their lines look, and the texts
// (with their sizes in cells) that go with them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model.h"
#include "trim.h"

namespace kresto {

enum class LineStyle : std::uint8_t { Solid, Dashed, Dotted, Bold };

// A text as drawn: its lines and its size in cells (one cell a character).
struct TextBlock {
    std::vector<std::string> lines;
    std::uint64_t width = 0;   // the longest line
    std::uint64_t height = 0;  // the number of lines
    bool empty() const { return width == 0; }
};

struct NodeLook {
    bool visible = true;
    TextBlock label;
    std::uint64_t box_width = 4;   // cells, border included
    std::uint64_t box_height = 3;
};

struct EdgeLook {
    bool visible = true;
    bool arrow_head = false;  // an arrowhead where the edge meets its head
    bool arrow_tail = false;  // an arrowhead where the edge meets its tail
    LineStyle style = LineStyle::Solid;
    TextBlock label;
    TextBlock head_label;
    TextBlock tail_label;
};

struct ClusterLook {
    bool visible = true;
    std::string label;  // one line
};

struct Semantics {
    std::vector<NodeLook> nodes;
    std::vector<EdgeLook> edges;
    std::vector<ClusterLook> clusters;  // one per LayoutGraph::clusters entry
};

// The clusters the faithful drawing frames: every cluster the layout holds,
// or the classic list when the reader gave no other.
const std::vector<Subgraph>& framed_clusters(const LayoutGraph& graph);

// Reads the attributes that decide the drawing. Label lines longer than
// `max_label` are shortened by `trim`.
Semantics read_semantics(const LayoutGraph& graph, std::optional<std::uint64_t> max_label,
                         TrimStrategy trim);

// Lines of a label attribute as written in DOT: \n, \l and \r end a line,
// other backslash escapes stand for the character after the backslash.
TextBlock text_block(std::string_view text, bool escapes);

// The number of characters of a UTF-8 text (invalid bytes count one each).
std::uint64_t char_count(std::string_view text);

// Whether a style list ("dashed, bold", "setlinewidth(2),invis") names `word`.
bool style_has(std::string_view style, std::string_view word);

}  // namespace kresto
