// Label text as Graphviz shows it: the object escapes (\N \G \E \T \H \L)
// filled in, character entities decoded, and the text split into lines at
// \n, \l and \r, each line with its justification.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kresto {

enum class Justify : std::uint8_t { Center = 0, Left = 1, Right = 2 };

// One line of a label and how it sits in the width of the label.
struct TextLine {
    std::string text;
    Justify justify = Justify::Center;
    friend bool operator==(const TextLine&, const TextLine&) = default;
};

// What a label's escapes stand for. Escapes the object does not give show
// their letter (\T in a node label shows "T"), except \E, which shows nothing
// outside edge labels.
struct LabelContext {
    enum class Kind : std::uint8_t { Graph, Node, Edge };
    Kind kind = Kind::Node;
    std::string_view graph;     // \G: the root graph's name; a cluster's own name for its label
    std::string_view node;      // \N in node labels
    std::string_view tail;      // \T, and \E's tail, in edge labels
    std::string_view head;      // \H, and \E's head
    std::string_view tailport;  // after "tail:" in \E when not empty
    std::string_view headport;  // after "head:" in \E when not empty
    bool directed = true;       // \E joins with "->", else "--"
    // \L: the object's main label, for its xlabel, headlabel and taillabel
    // (a label's own \L shows "L", as the label is not made yet).
    std::optional<std::string_view> label;

    // The graph's or a cluster's `label`: \G is `name`.
    static LabelContext for_graph(std::string_view name);
    static LabelContext for_node(std::string_view node, std::string_view graph);
    static LabelContext for_edge(std::string_view tail, std::string_view head,
                                 std::string_view graph, bool directed);
};

// The label with \N \G \E \T \H \L filled in; every other escape (\\, \n,
// \l, \{ ...) is kept for split_label_lines.
std::string substitute_escapes(std::string_view label, const LabelContext& context);

// The character of an HTML 4 entity name ("amp", "alpha"; letter case counts).
std::optional<char32_t> entity_value(std::string_view name);

// The character reference starting with the '&' at text[amp]: its
// character and its length, '&' and ';' included (as decode_entities reads it).
struct EntityRef {
    char32_t ch = 0;
    std::size_t length = 0;
};
std::optional<EntityRef> entity_at(std::string_view text, std::size_t amp);

// `&name;`, `&#NNN;` and `&#xHHH;` replaced by their characters; a
// reference to something that is no character (&#0;, surrogates, beyond
// U+10FFFF) gives U+FFFD; an '&' that starts no reference stays.
std::string decode_entities(std::string_view text);

// The text's lines: \n, or a line feed, ends a centred line, \l a left- and
// \r a right-justified one; any other \x gives x, and a final backslash
// nothing. Text after the last line end is a centred line; the empty text
// has no lines.
std::vector<TextLine> split_label_lines(std::string_view text);

// A non-HTML label's lines: escapes filled in, then entities decoded, then
// split, in that order (so "&#92;n" breaks a line, as in Graphviz).
std::vector<TextLine> label_text_lines(std::string_view label, const LabelContext& context);

// Where a line `line_width` cells wide starts in `area_width` cells: at 0
// when left-justified or too wide, flush right, or centred with the odd cell
// on the right.
constexpr std::size_t justify_offset(std::size_t line_width, std::size_t area_width,
                                     Justify justify) {
    if (line_width >= area_width || justify == Justify::Left) return 0;
    const std::size_t room = area_width - line_width;
    return justify == Justify::Right ? room : room / 2;
}

}  // namespace kresto
