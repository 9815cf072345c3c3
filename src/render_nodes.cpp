/*
 * Draws graph nodes as bordered boxes with centred text, and subgraphs as frames with their title
 * set into the top border. Both go straight into the character grid through the same row, column
 * and text helpers, which clip at the grid's far edges. Nodes are written as solid cells and
 * frames as overlay cells, and the two entry points share nothing but the grid.
 */
#include "render_nodes.h"

#include <algorithm>
#include <string_view>

#include "color.h"
#include "glyphs.h"

namespace kresto {
namespace {

constexpr char32_t kMarker = U'●';

// Writes `cell` on row `row` at every column from `first` to `last`
// inclusive. Columns past the grid are skipped without iterating them, so a
// huge span costs no more than the grid is wide.
void fill_row(CharGrid& grid, std::uint64_t row, std::uint64_t first, std::uint64_t last,
              Cell cell) {
    // The width test keeps width - 1 from wrapping on an empty grid. A range with first > last
    // writes nothing, which draw_box relies on for boxes two columns wide.
    if (row >= grid.height() || grid.width() == 0) return;
    last = std::min(last, grid.width() - 1);
    for (std::uint64_t c = first; c <= last; ++c) grid.set(row, c, cell);
}

// Writes `cell` in column `col` at every row from `first` to `last` inclusive.
void fill_col(CharGrid& grid, std::uint64_t col, std::uint64_t first, std::uint64_t last,
              Cell cell) {
    if (col >= grid.width() || grid.height() == 0) return;
    last = std::min(last, grid.height() - 1);
    for (std::uint64_t r = first; r <= last; ++r) grid.set(r, col, cell);
}

// Writes the characters of `text` one per cell from (row, col) rightwards,
// each wrapped by `make`; stops at the right edge of the grid.
template <class Make>
void write_text(CharGrid& grid, std::uint64_t row, std::uint64_t col, std::string_view text,
                Make make) {
    if (row >= grid.height()) return;
    std::size_t i = 0;
    while (i < text.size() && col < grid.width()) {
        grid.set(row, col, make(next_utf8(text, i)));
        ++col;
    }
}

// Draws the top border, one row per label line, then the bottom border. The sides are written
// along with the text lines, so they reach the bottom when the height is the line count plus two;
// lines that would touch the bottom border are dropped. Boxes under two cells either way are not
// drawn.
void draw_box(CharGrid& grid, const CellRect& rect, std::string_view label,
              const BorderStyle& style) {
    if (rect.width < 2 || rect.height < 2) return;
    const std::uint64_t top = rect.row;
    const std::uint64_t bottom = rect.row + rect.height - 1;
    const std::uint64_t left = rect.col;
    const std::uint64_t right = rect.col + rect.width - 1;

    grid.set(top, left, Cell::solid(style.top_left));
    fill_row(grid, top, left + 1, right - 1, Cell::solid(style.horizontal));
    grid.set(top, right, Cell::solid(style.top_right));

    auto lines = label_lines(label);
    // An empty label still gets one blank row, so that the sides are drawn.
    if (lines.empty()) lines.emplace_back();
    // What remains after two borders and a blank beside each. In a box 12 wide, avail is 8 and a
    // line of 5 starts (8 - 5) / 2 = 1 further in, at left + 3; the odd blank goes to the right.
    const std::uint64_t avail = sub0(rect.width, 4);
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const std::uint64_t row = top + 1 + k;
        if (row >= bottom || row >= grid.height()) break;
        grid.set(row, left, Cell::solid(style.vertical));
        fill_row(grid, row, left + 1, right - 1, Cell::solid(U' '));
        const std::string_view line = lines[k];
        if (!line.empty()) {
            const std::uint64_t start = left + 2 + sub0(avail, line.size()) / 2;
            write_text(grid, row, start, line, Cell::solid);
        }
        // Comes after the text, which is clipped only at the grid's edge, so the border wins its
        // column over a long line.
        grid.set(row, right, Cell::solid(style.vertical));
    }

    grid.set(bottom, left, Cell::solid(style.bottom_left));
    fill_row(grid, bottom, left + 1, right - 1, Cell::solid(style.horizontal));
    grid.set(bottom, right, Cell::solid(style.bottom_right));
}

}  // namespace

void render_nodes(CharGrid& grid, std::span<const Node> nodes,
                  std::span<const std::string> labels, std::span<const CellRect> rects,
                  bool color) {
    const std::size_t count = std::min({nodes.size(), labels.size(), rects.size()});
    for (std::size_t i = 0; i < count; ++i) {
        const Node& node = nodes[i];
        const CellRect& rect = rects[i];
        // Such a node is a single marker at the box's middle, without border or label: a box at
        // row 10, column 20, 5 wide and 3 high, puts it at row 11, column 22.
        if (node.shape == NodeShape::DoubleCircle) {
            grid.set(rect.row + rect.height / 2, rect.col + rect.width / 2, Cell::solid(kMarker));
            continue;
        }
        // The fill colour selects the border style only when `color` is off; with it on, boxes
        // have the same light border.
        const BorderStyle style =
            color ? kLightSolid
                  : color_to_border(node.fillcolor
                                        ? std::optional<std::string_view>(*node.fillcolor)
                                        : std::nullopt);
        draw_box(grid, rect, labels[i], style);
    }
}

void render_subgraphs(CharGrid& grid, std::span<const Subgraph> subgraphs,
                      const ScaleParams& scale) {
    for (const Subgraph& sg : subgraphs) {
        // The upper y gives the top row, as y grows upwards and rows grow downwards. Small frames
        // can collapse once scaled to cells; the check below compares the edges before
        // subtracting, so the unsigned differences cannot wrap.
        const std::uint64_t top = scale.to_row(sg.bb.ury);
        const std::uint64_t bottom = scale.to_row(sg.bb.lly);
        const std::uint64_t left = scale.to_col(sg.bb.llx);
        const std::uint64_t right = scale.to_col(sg.bb.urx);
        // A frame needs at least one inner column and one inner row.
        if (right <= left || right - left <= 1 || bottom <= top || bottom - top <= 1) continue;

        grid.set(top, left, Cell::overlay(kFrameTopLeft));
        const std::string_view label = sg.label;
        // The columns between the corners, less the blank before the title. With left = 10 and
        // right = 20, avail is 8: a title of 5 takes columns 12 to 16, a blank 17, and the border
        // goes on from 18. A title of 8 ends at 19 and its closing blank falls on the corner's
        // column, so the corner must be set afterwards.
        const std::uint64_t avail = sub0(right, left + 2);
        if (!label.empty() && avail >= label.size()) {
            const std::uint64_t len = label.size();
            grid.set(top, left + 1, Cell::overlay(U' '));
            write_text(grid, top, left + 2, label, Cell::overlay);
            grid.set(top, left + 2 + len, Cell::overlay(U' '));
            fill_row(grid, top, left + 3 + len, right - 1, Cell::overlay(kFrameHorizontal));
        } else {
            // A title that does not fit is left out whole rather than cut.
            fill_row(grid, top, left + 1, right - 1, Cell::overlay(kFrameHorizontal));
        }
        grid.set(top, right, Cell::overlay(kFrameTopRight));

        fill_col(grid, left, top + 1, bottom - 1, Cell::overlay(kFrameVertical));
        fill_col(grid, right, top + 1, bottom - 1, Cell::overlay(kFrameVertical));

        grid.set(bottom, left, Cell::overlay(kFrameBottomLeft));
        fill_row(grid, bottom, left + 1, right - 1, Cell::overlay(kFrameHorizontal));
        grid.set(bottom, right, Cell::overlay(kFrameBottomRight));
    }
}

}  // namespace kresto
