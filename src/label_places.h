// Placing edge labels, head labels and tail labels on free cells beside
// their own line, as near as may be to where Graphviz put them.
#pragma once

#include <optional>
#include <span>

#include "grid.h"
#include "room.h"
#include "routes.h"
#include "semantics.h"

namespace kresto {

enum class LabelEnd : std::uint8_t { Whole, Head, Tail };

struct LabelJob {
    const TextBlock* text = nullptr;
    std::optional<CellPoint> anchor;   // Graphviz's position, in cells
    std::span<const GridPos> line;     // its edge's line, from tail end to head end
    LabelEnd near = LabelEnd::Whole;
    ColorIndex color = 0;
};

// Writes every label on blank cells (with a blank before and after each of
// its rows) next to its line, the nearest such place to its anchor first;
// a label finds some blank place near its anchor when its line has none,
// and is left out when nothing near is blank.
void place_labels(CharGrid& grid, std::span<const LabelJob> jobs);

// Writes a line of text from (row, col), one cell per display column: the
// right half of a wide character is a continuation cell. Returns the column
// after the text.
std::int64_t put_text(CharGrid& grid, std::int64_t row, std::int64_t col, std::string_view text,
                      ColorIndex color = 0);

// Where line k of a block `width` cells wide starts, from the block's left.
std::int64_t line_offset(const TextBlock& text, std::size_t k);

}  // namespace kresto
