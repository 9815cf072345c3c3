// HTML-like labels whose tables draw borders or rules, as drawings in
// cells: the label's content (lines of text and tables, tables within
// cells) and its layout in a rectangle of cells.
//
// A table is a grid. Where any border runs between two columns (or rows),
// or along the table's outside, a rule of one cell runs there, and every
// border on that line is part of it: neighbouring cells share their border,
// and a cell's border is one with the table's frame, whatever the table's
// CELLSPACING. Where rules meet, the junction characters join them. A
// cell's text keeps one blank column on either side; nothing pads it above
// or below.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cell_geometry.h"
#include "label_text.h"

namespace kresto {

struct HtmlTable;

// One piece of a cell's (or a label's) content, top to bottom: a line of
// text, or a table.
struct HtmlItem {
    TextLine line;                     // a line's text, when `table` is null
    bool explicit_justify = false;     // the line's own <BR ALIGN> justifies it
    std::unique_ptr<HtmlTable> table;  // a table
};

// What a cell or a label holds.
struct HtmlBlock {
    std::vector<HtmlItem> items;
};

enum class VAlign : std::uint8_t { Middle, Top, Bottom };

struct HtmlCell {
    std::size_t row = 0, col = 0;    // its first row and column
    std::size_t rows = 1, cols = 1;  // ROWSPAN, COLSPAN
    std::uint8_t sides = 0;          // the borders drawn (side_bit of each side)
    Justify align = Justify::Center;   // ALIGN: the content within the cell
    VAlign valign = VAlign::Middle;    // VALIGN
    Justify balign = Justify::Center;  // BALIGN: lines without their own ALIGN
    std::string port;
    HtmlBlock content;
};

// A rule of <VR/> between two cells of a row: left of column `col` in row `row`.
struct HtmlVRule {
    std::size_t row = 0, col = 0;
};

struct HtmlTable {
    std::size_t rows = 0, cols = 0;
    std::vector<HtmlCell> cells;
    bool frame = true;     // BORDER > 0: the frame around the table
    bool rounded = false;  // STYLE="rounded": the frame's corners rounded
    std::vector<std::size_t> hrules;   // <HR/> (or ROWS="*"): a rule above each row listed
    std::vector<HtmlVRule> vrules;     // <VR/> (or COLUMNS="*")
    std::string port;
};

// The least room a PORT's cell takes, in cells between its borders, so that
// the lines meeting it each have a cell of their own.
struct HtmlPortRoom {
    std::string name;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
};

// Whether a label's content draws any border or rule (a frame, a cell's
// border, <HR/>, <VR/>), in a nested table too.
bool has_rules(const HtmlBlock& label);

// The smallest rectangle that shows the whole label, its ports' cells at
// least as large as `room` asks.
CellSize html_min_size(const HtmlBlock& label, std::span<const HtmlPortRoom> room = {});

// Line flags (grid.h's LineFlag bits) of a cell of a rounded frame's corner.
inline constexpr std::uint8_t kRoundCorner = 16;

// A label laid out in `area`: rules as line flags per cell, text as runs,
// and the parts that a PORT names.
struct HtmlDrawing {
    CellRect area;
    // area.width x area.height line flags, row by row (0: no rule there). A
    // cell with a line in one direction only is a rule's straight end.
    std::vector<std::uint8_t> lines;
    struct Text {
        std::uint64_t row = 0, col = 0;
        std::string_view text;  // into the label laid out
    };
    std::vector<Text> texts;
    struct Port {
        std::string_view name;  // into the label laid out
        CellRect part;          // a cell within its borders, or a table within its frame
        std::uint8_t outside = 0;  // side_bit of the sides where nothing but a rule parts it from outside
    };
    std::vector<Port> ports;  // in document order, a table before its cells

    std::uint8_t line_at(std::uint64_t row, std::uint64_t col) const {
        return lines[(row - area.row) * area.width + (col - area.col)];
    }
};

// The label laid out in `area` (at least its minimum size, with `room`): a
// table that is all the label holds (or all a cell holds) is stretched to
// fill it, the space beyond each column's and row's minimum shared out
// evenly; anything else is centred as a block, its lines justified within it.
HtmlDrawing layout_html(const HtmlBlock& label, CellRect area, std::span<const HtmlPortRoom> room = {});

}  // namespace kresto
