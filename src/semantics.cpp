/*
 * Turns the attributes of a laid-out graph into the looks a drawing needs: outlines, line styles,
 * arrowheads, label texts and box sizes in cells. read_semantics drives it, filling nodes, edges,
 * clusters and the graph label in turn, each list in the order of its source, so an index into one
 * serves for the other. Label text goes through an HTML or plain parser, then text_block, which
 * measures it, then shorten, which trims and measures again. Box sizes are worked out after
 * trimming, so they fit the text that is shown. Nothing is kept between calls, and the graph is
 * not changed.
 */
#include "semantics.h"

#include <algorithm>

#include "display_width.h"
#include "html_label.h"
#include "utf8.h"

namespace kresto {
namespace {

// One style word after another: "dashed, bold" gives dashed and bold;
// "setlinewidth(2)" gives setlinewidth.
template <class F>
void for_each_style_word(std::string_view style, F f) {
    // In "setlinewidth(2),invis" the first word ends at the '(' at index 12, the inner skip stops
    // at the ')' at 14, and the last step moves on to the comma at 15, which the next round skips
    // before reading invis.
    std::size_t i = 0;
    while (i < style.size()) {
        while (i < style.size() && (style[i] == ',' || style[i] == ' ' || style[i] == '\t')) ++i;
        const std::size_t start = i;
        while (i < style.size() && style[i] != ',' && style[i] != '(' && style[i] != ' ' &&
               style[i] != '\t')
            ++i;
        // The word is empty after trailing separators or when a '(' comes first, and f is then not
        // called.
        if (i > start) f(style.substr(start, i - start));
        if (i < style.size() && style[i] == '(') {
            while (i < style.size() && style[i] != ')') ++i;
        }
        // Steps over the separator or the ')'. An unclosed '(' has already run to the end of the
        // text, hence the bounds check.
        if (i < style.size()) ++i;
    }
}

// The fallback stands in when find_attr yields nothing; a value found empty is returned as it is,
// so callers must cope with an empty view.
std::string_view attr_or(const Attrs& attrs, std::string_view key, std::string_view fallback) {
    const auto v = find_attr(attrs, key);
    return v ? *v : fallback;
}

bool invisible(const Attrs& attrs) {
    const auto style = find_attr(attrs, "style");
    return style && style_has(*style, "invis");
}

// Between dashed and dotted the later word wins, and bold counts only while the style is still
// solid: "bold, dashed" and "dashed, bold" both give Dashed. Other words change nothing.
LineStyle line_style(std::string_view style) {
    LineStyle out = LineStyle::Solid;
    for_each_style_word(style, [&](std::string_view w) {
        if (w == "dashed") out = LineStyle::Dashed;
        else if (w == "dotted") out = LineStyle::Dotted;
        else if (w == "bold" && out == LineStyle::Solid) out = LineStyle::Bold;
    });
    return out;
}

// Trims line by line, so the number of lines, and with it height and justify, stays valid. The
// width is measured afresh, because the longest line may be among those cut. Without a limit the
// block is left untouched.
void shorten(TextBlock& block, std::optional<std::uint64_t> max_label, TrimStrategy trim) {
    if (!max_label) return;
    block.width = 0;
    for (std::string& line : block.lines) {
        if (display_width(line) > *max_label) line = trim_to_width(line, *max_label, trim);
        block.width = std::max(block.width, display_width(line));
    }
}

// Field texts shortened to `max` cells.
void shorten_fields(RecordField& field, std::uint64_t max, TrimStrategy trim) {
    for (TextLine& line : field.lines)
        if (display_width(line.text) > max) line.text = trim_to_width(line.text, max, trim);
    // Fields nest to any depth, and each level gets the same limit.
    for (RecordField& f : field.fields) shorten_fields(f, max, trim);
}

// Table texts shortened to `max` cells.
void shorten_items(HtmlBlock& block, std::uint64_t max, TrimStrategy trim) {
    // An item is either a line of text or a table; a table's cells hold blocks of their own, so
    // the walk recurses through them.
    for (HtmlItem& item : block.items) {
        if (!item.table) {
            if (display_width(item.line.text) > max) item.line.text = trim_to_width(item.line.text, max, trim);
            continue;
        }
        for (HtmlCell& cell : item.table->cells) shorten_items(cell.content, max, trim);
    }
}

// The order of the tests decides: point, the plain shapes and underline ignore peripheries, while
// two or more peripheries override rounded corners, so an ellipse with peripheries "2" is Double.
// A shape not named here is a Box.
NodeForm node_form(std::string_view shape, std::string_view peripheries) {
    if (shape == "point") return NodeForm::Point;
    if (shape == "plaintext" || shape == "plain" || shape == "none") return NodeForm::Plain;
    if (shape == "underline") return NodeForm::Underline;
    int count = 0;
    for (char c : peripheries) {
        if (c < '0' || c > '9') break;
        // Reads the leading digits and caps the count at 100 at each step, so a long run of digits
        // cannot overflow the int; the largest value before the cap is 100 * 10 + 9.
        count = std::min(count * 10 + (c - '0'), 100);
    }
    // No value means one outline. A value that starts with something other than a digit leaves the
    // count at 0, which is treated like 1 below.
    if (peripheries.empty()) count = 1;
    if (shape == "doublecircle" || shape == "doubleoctagon" || shape == "tripleoctagon" || count >= 2)
        return NodeForm::Double;
    if (shape == "ellipse" || shape == "oval" || shape == "circle" || shape == "Mrecord" ||
        shape == "egg" || shape == "Msquare" || shape == "Mcircle" || shape == "Mdiamond")
        return shape == "Msquare" || shape == "Mdiamond" ? NodeForm::Box : NodeForm::Rounded;
    return NodeForm::Box;
}

// The length of the first of `names` that `text` starts with, or 0.
template <std::size_t N>
std::size_t prefix_of(std::string_view text, const std::string_view (&names)[N], std::size_t& which) {
    // The first match in array order wins, not the longest, so a name that begins with another
    // must be listed before it. `which` is written only on a match.
    for (std::size_t k = 0; k < N; ++k)
        if (text.starts_with(names[k])) {
            which = k;
            return names[k].size();
        }
    return 0;
}

}  // namespace

ArrowShape arrow_shape(std::string_view value) {
    if (value.empty()) return ArrowShape::Normal;
    using enum ArrowShape;
    // Graphviz's names in its order of trying them, each with its shape
    // filled and open ("pen" is "open" after its "o", "mpty" is "empty"
    // after its "e"); vees, crows and tees have no open form.
    static constexpr std::string_view kNames[] = {"normal", "crow", "tee", "box", "diamond", "dot", "none",
                                                  "inv",    "vee",  "pen", "mpty", "curve", "icurve"};
    // kFilled and kOpen are indexed by a name's position in kNames, so the three arrays must
    // change together.
    static constexpr ArrowShape kFilled[] = {Normal, Crow, Tee, Box, Diamond, Dot, None,
                                             Normal, Normal, Normal, Normal, Normal, Normal};
    static constexpr ArrowShape kOpen[] = {Hollow, Crow, Tee, HollowBox, HollowDiamond, HollowDot, None,
                                           Hollow, Normal, Normal, Hollow, Normal, Normal};
    // The loop below tests for positions 0 and 3, "o" and "e", as the open modifiers; reordering
    // this list would change what they mean.
    static constexpr std::string_view kModifiers[] = {"o", "r", "l", "e", "half"};
    // Without this list "invempty" would match "inv" and come out filled.
    static constexpr std::string_view kOldNames[] = {"invempty"};  // tried first: an open "inv"
    std::size_t at = 0;
    // A further round happens only after a "none": "nonedot" skips the gap and gives Dot, while
    // four gaps give None.
    for (int shape = 0; shape < 4 && at < value.size(); ++shape) {
        std::size_t which = 0;
        if (prefix_of(value.substr(at), kOldNames, which) != 0) return Hollow;
        bool open = false, modified = false;
        // Modifiers are taken before the name, and several may follow each other. "odot" sets open
        // at the "o" and leaves "dot", which gives HollowDot; "empty" sets it at the "e" and
        // leaves "mpty", which gives Hollow.
        while (const std::size_t n = prefix_of(value.substr(at), kModifiers, which)) {
            open = open || which == 0 || which == 3;
            modified = true;
            at += n;
        }
        const std::size_t n = prefix_of(value.substr(at), kNames, which);
        if (n == 0 && !modified) return None;  // unknown: the list ends
        at += n;
        // With n at 0 there were modifiers but no name, and `which` still holds a modifier's
        // position, so the tables must not be read: "o" alone gives Hollow, "l" alone Normal.
        const ArrowShape s = n == 0 ? (open ? Hollow : Normal) : open ? kOpen[which] : kFilled[which];
        if (s != None) return s;  // a gap shows nothing: the next shape is nearest
    }
    return None;
}

// Compares whole words, so "invisible" does not count as "invis".
bool style_has(std::string_view style, std::string_view word) {
    bool found = false;
    for_each_style_word(style, [&](std::string_view w) { found = found || w == word; });
    return found;
}

TextBlock text_block(std::vector<TextLine> lines) {
    while (!lines.empty() && trim_white_space(lines.back().text).empty()) lines.pop_back();
    TextBlock block;
    for (TextLine& l : lines) {
        for (char& c : l.text)
            if (c == '\t') c = ' ';
        // Measured after tabs have become single spaces and before the text is moved out of the
        // line.
        block.width = std::max(block.width, display_width(l.text));
        block.lines.push_back(std::move(l.text));
        block.justify.push_back(l.justify);
    }
    block.height = block.lines.size();
    // Lines that take up no cells are dropped altogether, so that empty() and a height of 0 go
    // together.
    if (block.width == 0) block = TextBlock{};
    return block;
}

// Real newlines end a line whether or not `escapes` is set. A backslash at the very end of the
// text has nothing to escape and is kept as a character.
TextBlock text_block(std::string_view text, bool escapes) {
    TextBlock block;
    std::string line;
    bool open = false;  // a line has begun
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n' || (escapes && c == '\\' && i + 1 < text.size() &&
                          (text[i + 1] == 'n' || text[i + 1] == 'l' || text[i + 1] == 'r'))) {
            if (c == '\\') ++i;
            // Text with "\r\n" line ends would otherwise keep the carriage return in the line.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            block.lines.push_back(std::move(line));
            // A moved-from string has an unspecified value, so it is cleared before being filled
            // again.
            line.clear();
            open = false;
            continue;
        }
        if (escapes && c == '\\' && i + 1 < text.size()) {
            // Taking the escaped character here keeps it from starting an escape itself: two
            // backslashes and an n give one backslash and an n, not a line break.
            ++i;
            line += text[i];
        } else if (c == '\t') {
            line += ' ';
        } else {
            line += c;
        }
        open = true;
    }
    // Flushes a last line that has no line end; `open` is false right after a break, so "a\n"
    // gives one line, not two.
    if (open) block.lines.push_back(std::move(line));
    // Blank lines at the end show nothing.
    while (!block.lines.empty() && trim_white_space(block.lines.back()).empty())
        block.lines.pop_back();
    for (const std::string& l : block.lines) block.width = std::max(block.width, display_width(l));
    block.height = block.lines.size();
    // \l and \r merely end a line in this overload; the justification is centred throughout.
    block.justify.assign(block.lines.size(), Justify::Center);
    if (block.width == 0) block = TextBlock{};
    return block;
}

// The result refers into `graph` and is valid only as long as it is.
const std::vector<Subgraph>& framed_clusters(const LayoutGraph& graph) {
    return graph.clusters.empty() ? graph.subgraphs : graph.clusters;
}

namespace {

// An xlabel reads like the label, with \L for the label itself.
TextBlock xlabel_of(const Attrs& attrs, LabelContext context, std::optional<std::uint64_t> max_label,
                    TrimStrategy trim) {
    const auto x = find_attr(attrs, "xlabel");
    if (!x) return {};
    // `context` is a copy, so setting the label here does not reach the text the caller reads
    // later with its own context.
    context.label = find_attr(attrs, "label");
    TextBlock out = looks_like_html(*x) ? text_block(parse_html_label(*x).lines) : text_block(label_text_lines(*x, context));
    shorten(out, max_label, trim);
    return out;
}

// A node's outline, its label (lines of text, a record's fields or drawn
// tables) and the size of the box that holds them.
NodeLook node_look(const Node& node, const LayoutGraph& graph, std::string_view graph_name,
                   std::optional<std::uint64_t> max_label, TrimStrategy trim) {
    NodeLook look;
    look.visible = !invisible(node.attrs);
    const std::string_view shape = attr_or(node.attrs, "shape", "ellipse");
    const std::string_view label = attr_or(node.attrs, "label", "\\N");
    const LabelContext context = LabelContext::for_node(node.name, graph_name);
    look.form = node_form(shape, attr_or(node.attrs, "peripheries", ""));
    const std::string_view style = attr_or(node.attrs, "style", "");
    look.border = line_style(style);
    // Only square boxes are affected; Double, Plain and the other forms keep their outline.
    if (look.form == NodeForm::Box && style_has(style, "rounded")) look.form = NodeForm::Rounded;
    // Set before the switch, because the table and record cases return early.
    look.xlabel = xlabel_of(node.attrs, context, max_label, trim);
    const LabelKind kind = label_kind(label, shape);
    switch (kind) {
    case LabelKind::Html: {
        // A point is drawn as one mark and loses its label below, so its tables are read as text
        // and not as a drawing.
        HtmlLabel html = parse_html_label(label, look.form == NodeForm::Point ? HtmlTables::AsText
                                                                              : HtmlTables::AsDrawing);
        if (html.drawing) {
            if (max_label) shorten_items(*html.drawing, *max_label, trim);
            const CellSize size = html_min_size(*html.drawing);
            look.table = std::move(html.drawing);
            // Without a border of its own, the node is its tables.
            const bool plain = look.form == NodeForm::Plain;
            // A border with a blank beside it adds 4 columns, and the border rows add 2: tables of
            // 10 by 4 cells need a box of 14 by 6, or 10 by 4 when plain. Neither side goes below
            // 3.
            look.box_width = std::max<std::uint64_t>(size.width + (plain ? 0 : 4), 3);
            look.box_height = std::max<std::uint64_t>(size.height + (plain ? 0 : 2), 3);
            return look;
        }
        look.label = text_block(std::move(html.lines));
        look.ports = std::move(html.ports);
        break;
    }
    case LabelKind::Record:
    case LabelKind::HtmlRecord: {
        const FieldText texts = kind == LabelKind::HtmlRecord ? FieldText::Html : FieldText::Plain;
        auto record = parse_record_label(label, context, record_horizontal(graph.rankdir), texts);
        // Trim, measure, then move: the size must come from the shortened fields, and the root is
        // gone once it is moved into the shared, constant record.
        if (max_label) shorten_fields(record.root, *max_label, trim);
        const CellSize size = record_min_size(record.root);
        look.record = std::make_shared<const RecordField>(std::move(record.root));
        look.box_width = std::max<std::uint64_t>(size.width, 3);
        look.box_height = std::max<std::uint64_t>(size.height, 3);
        return look;
    }
    case LabelKind::Plain:
        look.label = text_block(label_text_lines(label, context));
        break;
    }
    if (look.form == NodeForm::Point) look.label = TextBlock{};
    shorten(look.label, max_label, trim);
    // "abc" gets a box of 7 by 3, an empty label 4 by 3, and a point, whose label was just
    // cleared, 3 by 3.
    look.box_width = look.label.width + (look.form == NodeForm::Point ? 3 : 4);
    look.box_height = std::max<std::uint64_t>(look.label.height, 1) + 2;
    return look;
}

const TextBlock kNoText;  // the text of an edge that has none

}  // namespace

// These four return references, so an edge without texts hands out the shared empty block rather
// than a temporary.
const TextBlock& EdgeLook::label() const { return texts ? texts->label : kNoText; }
const TextBlock& EdgeLook::head_label() const { return texts ? texts->head_label : kNoText; }
const TextBlock& EdgeLook::tail_label() const { return texts ? texts->tail_label : kNoText; }
const TextBlock& EdgeLook::xlabel() const { return texts ? texts->xlabel : kNoText; }

Semantics read_semantics(const LayoutGraph& graph, std::optional<std::uint64_t> max_label,
                         TrimStrategy trim) {
    Semantics s;
    s.nodes.reserve(graph.nodes.size());
    const std::string_view graph_name = attr_or(graph.attrs, "name", "");
    for (const Node& node : graph.nodes) s.nodes.push_back(node_look(node, graph, graph_name, max_label, trim));
    s.edges.reserve(graph.edges.size());
    for (const Edge& edge : graph.edges) {
        EdgeLook look;
        look.visible = !invisible(edge.attrs);
        // A `dir` other than forward, back or both, "none" included, puts no arrowhead at either
        // end.
        const std::string_view dir = attr_or(edge.attrs, "dir", graph.directed ? "forward" : "none");
        const bool head = dir == "forward" || dir == "both";
        const bool tail = dir == "back" || dir == "both";
        look.head_shape = arrow_shape(attr_or(edge.attrs, "arrowhead", "normal"));
        look.tail_shape = arrow_shape(attr_or(edge.attrs, "arrowtail", "normal"));
        // Both must agree: `dir` asks for an arrowhead at this end and the shape is not None. The
        // shape itself is stored either way.
        look.arrow_head = head && look.head_shape != ArrowShape::None;
        look.arrow_tail = tail && look.tail_shape != ArrowShape::None;
        look.style = line_style(attr_or(edge.attrs, "style", ""));
        // An endpoint index outside the node list gives a null pointer, and the label context then
        // gets an empty name.
        const Node* tail_node = edge.tail < graph.nodes.size() ? &graph.nodes[edge.tail] : nullptr;
        const Node* head_node = edge.head < graph.nodes.size() ? &graph.nodes[edge.head] : nullptr;
        LabelContext context = LabelContext::for_edge(tail_node ? std::string_view(tail_node->name) : "",
                                                      head_node ? std::string_view(head_node->name) : "",
                                                      graph_name, graph.directed);
        context.tailport = attr_or(edge.attrs, "tailport", "");
        context.headport = attr_or(edge.attrs, "headport", "");
        // Captures `context` by reference, so each call sees the fields as they are at that
        // moment.
        auto edge_text = [&](std::string_view text) {
            if (text.empty()) return TextBlock{};  // most edges have no head or tail label
            return looks_like_html(text) ? text_block(parse_html_label(text).lines)
                                         : text_block(label_text_lines(text, context));
        };
        const std::optional<std::string_view> main_label =
            edge.label ? std::optional<std::string_view>(*edge.label) : std::nullopt;
        EdgeTexts texts;
        // Read before context.label is set, since the label cannot stand for itself; the head,
        // tail and extra labels read after it can refer to it.
        if (edge.label) texts.label = edge_text(*edge.label);
        context.label = main_label;
        texts.head_label = edge_text(attr_or(edge.attrs, "headlabel", ""));
        texts.tail_label = edge_text(attr_or(edge.attrs, "taillabel", ""));
        shorten(texts.label, max_label, trim);
        shorten(texts.head_label, max_label, trim);
        shorten(texts.tail_label, max_label, trim);
        if (const auto x = find_attr(edge.attrs, "xlabel")) {
            texts.xlabel = edge_text(*x);
            shorten(texts.xlabel, max_label, trim);
        }
        // Checked after trimming. When all four are empty nothing is allocated and `texts` stays
        // null, which the EdgeLook accessors expect.
        if (!texts.label.empty() || !texts.head_label.empty() || !texts.tail_label.empty() || !texts.xlabel.empty())
            look.texts = std::make_unique<const EdgeTexts>(std::move(texts));
        s.edges.push_back(std::move(look));
    }
    for (const Subgraph& sg : framed_clusters(graph)) {
        ClusterLook look;
        // The style may sit in the subgraph's own field or among its attributes; "invis" in either
        // hides the cluster.
        look.visible = !(sg.style && style_has(*sg.style, "invis")) && !invisible(sg.attrs);
        const TextBlock text = looks_like_html(sg.label)
                                   ? text_block(parse_html_label(sg.label).lines)
                                   : text_block(label_text_lines(sg.label, LabelContext::for_graph(sg.name)));
        // A cluster label is drawn on one line, so its lines are joined with a space, and the
        // limit applies to the joined text: lines of 3 and 4 cells make 8.
        for (std::size_t i = 0; i < text.lines.size(); ++i) {
            if (i) look.label += ' ';
            look.label += text.lines[i];
        }
        if (max_label && display_width(look.label) > *max_label)
            look.label = trim_to_width(look.label, *max_label, trim);
        s.clusters.push_back(std::move(look));
    }
    if (const auto label = find_attr(graph.attrs, "label"); label && !label->empty()) {
        GraphLabel& g = s.graph_label;
        g.text = looks_like_html(*label) ? text_block(parse_html_label(*label).lines)
                                         : text_block(label_text_lines(*label, LabelContext::for_graph(graph_name)));
        shorten(g.text, max_label, trim);
        // Only the first letter counts, in either case; anything but a "t" leaves the label at the
        // bottom. The empty check guards front().
        const std::string_view loc = attr_or(graph.attrs, "labelloc", "b");
        g.top = !loc.empty() && (loc.front() == 't' || loc.front() == 'T');
        const std::string_view just = attr_or(graph.attrs, "labeljust", "c");
        if (!just.empty() && (just.front() == 'l' || just.front() == 'L')) g.justify = Justify::Left;
        if (!just.empty() && (just.front() == 'r' || just.front() == 'R')) g.justify = Justify::Right;
    }
    return s;
}

}  // namespace kresto
