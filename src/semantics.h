// What the faithful drawing shows of each node, edge and cluster: which are
// drawn, where edges carry arrowheads, how their lines look, and the texts
// (with their sizes in cells) that go with them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "html_label.h"
#include "label_text.h"
#include "model.h"
#include "record_label.h"
#include "trim.h"

namespace kresto {

enum class LineStyle : std::uint8_t { Solid, Dashed, Dotted, Bold };

// A text as drawn: its lines, how each is justified, and its size in
// terminal cells (a wide character two, a combining mark none).
struct TextBlock {
    std::vector<std::string> lines;
    std::vector<Justify> justify;  // one per line
    std::uint64_t width = 0;   // the longest line
    std::uint64_t height = 0;  // the number of lines
    bool empty() const { return width == 0; }
};

// How a node's outline is drawn.
enum class NodeForm : std::uint8_t {
    Box,        // square corners
    Rounded,    // ellipses, circles, ovals, Mrecord: rounded corners
    Double,     // two or more peripheries: a double border
    Point,      // one mark
    Plain,      // the label with no border
    Underline,  // the label over a line
};

struct NodeLook {
    bool visible = true;
    NodeForm form = NodeForm::Box;
    LineStyle border = LineStyle::Solid;  // dashed, dotted or bold outlines
    TextBlock label;
    // A record's fields; the label is then empty.
    std::shared_ptr<const RecordField> record;
    // An HTML-like label's cells with a PORT, placed in the label's lines.
    std::vector<HtmlPort> ports;
    // An HTML-like label whose tables draw borders or rules; the label is
    // then empty. It fills the node's table_area.
    std::shared_ptr<const HtmlBlock> table;
    std::vector<HtmlPortRoom> port_room;  // what its lines ask of its ports' cells
    TextBlock xlabel;  // beside the box
    std::uint64_t box_width = 4;   // cells, border included
    std::uint64_t box_height = 3;
};

// How an arrowhead looks: Graphviz's shapes as a terminal can tell them
// apart (filled or hollow triangles, diamonds, dots and boxes, a tee's bar, a
// crow's foot).
enum class ArrowShape : std::uint8_t {
    None, Normal, Hollow, Diamond, HollowDiamond, Dot, HollowDot, Box, HollowBox, Tee, Crow,
};

// The texts of an edge, each empty when it has none.
struct EdgeTexts {
    TextBlock label;
    TextBlock head_label;
    TextBlock tail_label;
    TextBlock xlabel;
};

struct EdgeLook {
    bool visible = true;
    bool arrow_head = false;  // an arrowhead where the edge meets its head
    bool arrow_tail = false;  // an arrowhead where the edge meets its tail
    ArrowShape head_shape = ArrowShape::Normal;  // arrowhead's shape
    ArrowShape tail_shape = ArrowShape::Normal;  // arrowtail's shape
    LineStyle style = LineStyle::Solid;
    // Its texts; none at all for an edge without any, as most edges are.
    std::unique_ptr<const EdgeTexts> texts;

    // Each text, or an empty one; it stays where it is while the look lives.
    const TextBlock& label() const;
    const TextBlock& head_label() const;
    const TextBlock& tail_label() const;
    const TextBlock& xlabel() const;
};

struct ClusterLook {
    bool visible = true;
    std::string label;  // one line
};

// The graph's own label, above or below the drawing.
struct GraphLabel {
    TextBlock text;
    bool top = false;               // labelloc=t; the root graph's default is the bottom
    Justify justify = Justify::Center;  // labeljust=l or r
};

struct Semantics {
    std::vector<NodeLook> nodes;
    std::vector<EdgeLook> edges;
    std::vector<ClusterLook> clusters;  // one per LayoutGraph::clusters entry
    GraphLabel graph_label;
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

// A block of label lines, blank lines at the end dropped.
TextBlock text_block(std::vector<TextLine> lines);

// The shape an `arrowhead` or `arrowtail` value shows nearest the node:
// Graphviz reads up to four shapes, each its modifiers ("o" open, "l" and
// "r" halves, the old "e" and "half") and a name ("normal", "inv", "vee",
// "dot", ..., "none" a gap), the first nearest the node; modifiers alone are
// "normal"; an unknown name ends the list, and with nothing before it there is
// no arrowhead (None), as with "none" alone. The empty value is "normal".
ArrowShape arrow_shape(std::string_view value);

// Whether a style list ("dashed, bold", "setlinewidth(2),invis") names `word`.
bool style_has(std::string_view style, std::string_view word);

}  // namespace kresto
