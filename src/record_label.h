// Record labels (shape=record, Mrecord): the field tree of a label, and the
// fields laid out as cells inside a node's box.
//
// "|" divides fields, "{...}" holds fields running the other way, "<name>"
// names a field's port and shows nothing, and \{ \} \| \< \> and "\ " give
// the character itself. Blanks collapse and are trimmed at a field's ends
// ("\ " never is); characters below U+0020 are ignored. A field's text is
// then an ordinary label (escapes, entities, \n \l \r lines).
//
// A record whose label is HTML-like (`label=<{Dog|name : str<BR/>}>`) has
// the same fields, but "<" and ">" are text, not ports, and each field's text
// is HTML-like text (<BR/> breaking lines, entities, tags not shown).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cell_geometry.h"
#include "label_text.h"
#include "model.h"

namespace kresto {

struct RecordField {
    std::string port;                // the field's <port> name; empty when none
    std::vector<TextLine> lines;     // a text field's lines (an empty field shows one blank)
    std::vector<RecordField> fields; // a group's fields, in label order; empty for a text field
    bool horizontal = true;          // a group's fields side by side, else one above the other

    bool is_text() const { return fields.empty(); }
};

struct RecordLabel {
    RecordField root;  // always a group of at least one field
    // False when the label is not a well-formed record label: the root then
    // holds one field with the node's name, as Graphviz shows such a node.
    bool well_formed = true;
};

// Whether a record's top-level fields run side by side: in top-down and
// bottom-up layouts they do, in left-right ones they are stacked.
constexpr bool record_horizontal(RankDir rankdir) {
    return rankdir == RankDir::TB || rankdir == RankDir::BT;
}

// How a record label's field texts read: as ordinary labels, or as
// HTML-like text.
enum class FieldText : std::uint8_t { Plain, Html };

// The field tree of a record node's json0 `label` (escapes verbatim); groups
// nested more than 200 deep make a label not well formed.
// `context` is the node's (LabelContext::for_node).
RecordLabel parse_record_label(std::string_view label, const LabelContext& context,
                               bool horizontal, FieldText texts = FieldText::Plain);

// Sides of the node's box a field lies against (side_bit's values).
enum RecordSide : std::uint8_t { SideTop = 1, SideBottom = 2, SideLeft = 4, SideRight = 8 };

// One text field laid out: `box` is the space between its dividers (or the
// border), with a blank column on either side of the text.
struct FieldCell {
    const RecordField* field = nullptr;  // into the tree that was laid out
    CellRect box;
    std::uint8_t sides = 0;              // RecordSide bits

    // Where line k starts (column) and which row it is on, for a line that
    // is `width` cells wide: lines centred as a block, each justified in the
    // box less its two blank columns.
    std::uint64_t line_col(std::uint64_t width, Justify justify) const;
    std::uint64_t line_row(std::size_t k) const;
};

// A divider between fields: a vertical one occupies column `col` from `row`
// for `length` rows, a horizontal one row `row` from `col` for `length`
// columns. Both ends lie on the line it meets (the border or an enclosing
// divider), where a junction goes.
struct Divider {
    bool vertical = true;
    std::uint64_t col = 0;
    std::uint64_t row = 0;
    std::uint64_t length = 0;
    friend bool operator==(const Divider&, const Divider&) = default;
};

struct RecordLayout {
    CellRect outer;                  // the whole box, border included
    std::vector<FieldCell> fields;  // text fields in label order
    std::vector<Divider> dividers;  // outermost first
};

// The smallest box (border included) that shows every field: a text field
// needs its widest line (display width) plus a blank each side and a row per
// line; neighbours are parted by a one-cell divider.
CellSize record_min_size(const RecordField& root);

// The fields laid out in `box` (border included). Space beyond the minimum
// is shared out evenly among the fields of each group, level by level, as
// Graphviz shares it; a box smaller than the minimum grows right and down to it.
RecordLayout layout_record(const RecordField& root, CellRect box);

enum class Compass : std::uint8_t { None, N, NE, E, SE, S, SW, W, NW, Center };

// Where an edge's tailport/headport ("name", "name:compass" or "compass")
// attaches: the named field, or the whole box (null) when no field has that
// name, and the compass point, if any (a bare name that is no field is read
// as a compass point).
struct PortTarget {
    const FieldCell* field = nullptr;
    Compass compass = Compass::None;
};
PortTarget resolve_port(const RecordLayout& layout, std::string_view port);

// "n", "ne", ... "nw" and "c" (Center); "_" (any side) and anything else None.
Compass compass_from_text(std::string_view text);

}  // namespace kresto
