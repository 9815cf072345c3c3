/*
 * Checks the colouring of node borders on small hand-drawn pictures, comparing the rendered text
 * with its escape sequences character for character. The text is first laid on a canvas cell by
 * cell, then the border cells of each node's rectangle are coloured, then the canvas is rendered.
 * Nodes and rectangles are paired by their position in the two vectors. The cases fix where a
 * colour run starts and ends, and that a fill or rectangle that yields no colour leaves the text
 * alone.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "colorize.h"
#include "text_measure.h"
#include "utf8.h"

namespace kresto {
namespace {

// A canvas holding the text, one character a cell, blanks left Empty.
CharGrid grid_of(std::string_view text) {
    // The canvas must have its final size before a cell is set, so the text is read twice: once to
    // measure it, once to fill it.
    std::uint64_t width = 0, height = 0;
    for_each_line(text, [&](std::string_view line) {
        std::uint64_t n = 0;
        // next_utf8 moves i past one whole character, so n counts characters: "é┌┐" is 8 bytes but
        // gives a width of 3.
        for (std::size_t i = 0; i < line.size(); ++n) next_utf8(line, i);
        width = std::max(width, n);
        ++height;
    });
    CharGrid grid = *CharGrid::create(width, height);
    std::uint64_t row = 0;
    for_each_line(text, [&](std::string_view line) {
        std::uint64_t col = 0;
        for (std::size_t i = 0; i < line.size(); ++col) {
            const char32_t ch = next_utf8(line, i);
            if (ch != U' ') grid.set(row, col, Cell::solid(ch));
        }
        ++row;
    });
    return grid;
}

std::string colorize(std::string_view text, const std::vector<Node>& nodes,
                     const std::vector<CellRect>& rects) {
    CharGrid grid = grid_of(text);
    color_node_borders(grid, nodes, rects);
    return grid.render();
}

const std::string R = "\x1b[31m";  // red
const std::string B = "\x1b[34m";  // blue
const std::string G = "\x1b[90m";  // dark grey (black)
const std::string X = "\x1b[0m";   // reset

Node filled(std::optional<std::string> fill) {
    Node n;
    n.fillcolor = std::move(fill);
    return n;
}

// Entry i of fills belongs to rectangle i of rects. The lists may differ in length: with one fill
// and two rectangles, the second rectangle stays uncoloured.
struct Case {
    std::string name;
    std::string text;
    std::vector<std::optional<std::string>> fills;  // one node per entry
    std::vector<CellRect> rects;                    // {col, row, width, height}
    std::string want;
};

// In the overlap case the first rectangle covers columns 0 to 2 and the second 2 to 3. Column 2
// lies in both and comes out grey, so the red run is two cells long. A run ends with a reset
// before the line break and before another colour starts.
TEST(Colorize, Runs) {
    const std::vector<Case> cases = {
        {"box 5x3, label not coloured, line ends inside a border run",
         "┌───┐\n│ a │\n└───┘\n",
         {"red"},
         {{0, 0, 5, 3}},
         R + "┌───┐" + X + "\n" + R + "│" + X + " a " + R + "│" + X + "\n" + R + "└───┘" + X +
             "\n"},
        {"offset box, blank first line and text after the box",
         "\n  ┌─┐ x\n  └─┘\n",
         {"red"},
         {{2, 1, 3, 2}},
         "\n  " + R + "┌─┐" + X + " x\n  " + R + "└─┘" + X + "\n"},
        {"touching boxes of one colour share a run",
         "┌─┐┌─┐\n│a││b│\n└─┘└─┘\n",
         {"red", "#ff0000"},
         {{0, 0, 3, 3}, {3, 0, 3, 3}},
         R + "┌─┐┌─┐" + X + "\n" + R + "│" + X + "a" + R + "││" + X + "b" + R + "│" + X + "\n" +
             R + "└─┘└─┘" + X + "\n"},
        {"touching boxes of two colours: reset then start",
         "┌─┐┌─┐\n└─┘└─┘\n",
         {"red", "blue"},
         {{0, 0, 3, 2}, {3, 0, 3, 2}},
         R + "┌─┐" + X + B + "┌─┐" + X + "\n" + R + "└─┘" + X + B + "└─┘" + X + "\n"},
        {"overlap: the later node wins",
         "┌──┐\n└──┘\n",
         {"red", "black"},
         {{0, 0, 3, 2}, {2, 0, 2, 2}},
         R + "┌─" + X + G + "─┐" + X + "\n" + R + "└─" + X + G + "─┘" + X + "\n"},
        {"uncoloured nodes between coloured ones are skipped",
         "●  ●\n",
         {"red", std::nullopt, "white", "red"},
         {{0, 0, 1, 1}, {1, 0, 1, 1}, {2, 0, 1, 1}, {3, 0, 1, 1}},
         R + "●" + X + "  " + R + "●" + X + "\n"},
        {"empty lines in the middle stay, trailing ones collapse",
         "┌┐\n\n\n└┘\n\n\n",
         {"red"},
         {{0, 3, 2, 1}},
         "┌┐\n\n\n" + R + "└┘" + X + "\n"},
        {"the map outside the text still normalises the ending",
         "ab",
         {"red"},
         {{10, 10, 3, 3}},
         "ab\n"},
        {"a coloured blank is written only before visible text",
         "┌ ┐ \n└ ┘ \n",
         {"blue"},
         {{0, 0, 4, 2}},
         B + "┌ ┐" + X + "\n" + B + "└ ┘" + X + "\n"},
        {"columns count characters, not bytes",
         "é┌┐\n",
         {"red"},
         {{1, 0, 2, 1}},
         "é" + R + "┌┐" + X + "\n"},
        {"a side column past the end of a short line",
         "┌──┐\n│\n└──┘\n",
         {"red"},
         {{0, 0, 4, 3}},
         R + "┌──┐" + X + "\n" + R + "│" + X + "\n" + R + "└──┘" + X + "\n"},
        {"more rectangles than nodes",
         "┌┐\n└┘\n",
         {"red"},
         {{0, 0, 1, 2}, {1, 0, 1, 2}},
         R + "┌" + X + "┐\n" + R + "└" + X + "┘\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Node> nodes;
        for (const auto& f : c.fills) nodes.push_back(filled(f));
        EXPECT_EQ(colorize(c.text, nodes, c.rects), c.want);
    }
}

TEST(Colorize, NothingColouredLeavesTextUnchanged) {
    // Whatever colours the grid knows, cells left uncoloured render exactly
    // as without colour.
    const std::vector<std::string> texts = {"\n", "┌┐\n└┘\n", "ab\n", "a\n\nb\n"};
    // All three nodes share one rectangle, so a colour taken from any of them would show in the
    // render. The fills are unset, white and a near-white tint, and none may yield a colour.
    const std::vector<CellRect> rects = {{0, 0, 2, 2}, {0, 0, 2, 2}, {0, 0, 2, 2}};
    const std::vector<Node> nodes = {filled(std::nullopt), filled("white"), filled("#fff5f5")};
    for (const auto& t : texts) {
        SCOPED_TRACE(t);
        EXPECT_EQ(colorize(t, nodes, rects), t);
        EXPECT_EQ(colorize(t, std::vector<Node>{filled("red")}, {}), t);
        // A coloured node with an empty rectangle has no border cells.
        EXPECT_EQ(colorize(t, std::vector<Node>{filled("red")},
                           std::vector<CellRect>{{0, 0, 0, 5}}),
                  t);
    }
}

TEST(Colorize, HugeRectangleStaysWithinTheText) {
    const std::vector<Node> nodes = {filled("red")};
    // 1 + UINT64_MAX wraps to 0 in 64-bit arithmetic, so a far edge found by plain addition would
    // lie left of the near one. Row 0 is the top border, which colours b and c; in row 1 the left
    // border in column 1 colours e.
    const std::vector<CellRect> rects = {{1, 0, UINT64_MAX, UINT64_MAX}};
    EXPECT_EQ(colorize("abc\nde\n", nodes, rects),
              "a" + R + "bc" + X + "\nd" + R + "e" + X + "\n");
}

}  // namespace
}  // namespace kresto
