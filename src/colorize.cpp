#include "colorize.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

#include "color.h"

namespace kresto {
namespace {

std::uint64_t add_sat(std::uint64_t a, std::uint64_t b) {
    return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

// Paints row `row` from column `first` to `last` inclusive, within the grid.
void paint_row(CharGrid& grid, std::uint64_t row, std::uint64_t first, std::uint64_t last,
               ColorIndex color) {
    if (row >= grid.height() || grid.width() == 0) return;
    last = std::min(last, grid.width() - 1);
    for (std::uint64_t c = first; c <= last; ++c) grid.paint(row, c, color);
}

}  // namespace

void color_node_borders(CharGrid& grid, std::span<const Node> nodes,
                        std::span<const CellRect> rects) {
    const std::size_t count = std::min(nodes.size(), rects.size());
    for (std::size_t i = 0; i < count; ++i) {
        // A node without a fill colour, or one with no ANSI form, is left alone.
        const auto& fill = nodes[i].fillcolor;
        if (!fill) continue;
        const RGB rgb = color_to_rgb(*fill);
        if (ansi16(rgb).empty()) continue;
        const CellRect& r = rects[i];
        // A rectangle without cells has no border.
        if (r.width == 0 || r.height == 0) continue;
        const ColorIndex color = grid.color_index(rgb);
        const std::uint64_t last_col = add_sat(r.col, r.width - 1);
        const std::uint64_t last_row = add_sat(r.row, r.height - 1);
        paint_row(grid, r.row, r.col, last_col, color);
        paint_row(grid, last_row, r.col, last_col, color);
        const std::uint64_t side_end = std::min<std::uint64_t>(last_row, grid.height());
        for (std::uint64_t row = r.row + 1; row < side_end; ++row) {
            grid.paint(row, r.col, color);
            grid.paint(row, last_col, color);
        }
    }
}

}  // namespace kresto
