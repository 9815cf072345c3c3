/*
 * Turns nested tables and text lines into a drawing made of character cells, first measuring and
 * then painting. Measuring works from the inside out: block_size and table_size call each other
 * down through nested content, while table_grid turns a table's cells, rules and port room into
 * column and row sizes. Painting works from the outside in: layout_html fixes the area and clears
 * its flags, then Painter gives each cell its rectangle, rebuilding grids with table_grid so that
 * both passes agree. Rules gather as direction bits per cell, texts and ports as lists; the ports'
 * outward sides are worked out last.
 */
#include "html_table.h"

#include <algorithm>

#include "display_width.h"
#include "grid.h"

namespace kresto {
namespace {

constexpr std::uint8_t kTop = side_bit(Side::Top), kBottom = side_bit(Side::Bottom);
constexpr std::uint8_t kLeft = side_bit(Side::Left), kRight = side_bit(Side::Right);

using PortRoom = std::span<const HtmlPortRoom>;

// Declared ahead because measuring is recursive: a block measures its tables, and a table measures
// the blocks in its cells.
CellSize table_size(const HtmlTable& t, PortRoom room);

// The widest item sets the width and the heights add up. A text line counts one row even when
// empty, which Painter::block must match; a block without items measures 0 by 0.
CellSize block_size(const HtmlBlock& b, PortRoom room) {
    CellSize s;
    for (const HtmlItem& item : b.items) {
        const CellSize i = item.table ? table_size(*item.table, room) : CellSize{display_width(item.line.text), 1};
        s.width = std::max(s.width, i.width);
        s.height += i.height;
    }
    return s;
}

// Adds `extra` to sizes[from, to), shared out as evenly as can be.
void spread(std::vector<std::uint64_t>& sizes, std::size_t from, std::size_t to, std::uint64_t extra) {
    const std::uint64_t n = to - from;
    // Differences of running totals lose nothing to rounding: the shares add up to exactly
    // `extra`. For 5 over three columns the totals are 1, 3 and 5, so the shares are 1, 2 and 2.
    for (std::uint64_t i = 0; i < n; ++i) sizes[from + i] += (i + 1) * extra / n - i * extra / n;
}

// One axis of a table's grid: which lines between its columns (or rows)
// hold a rule, the columns' sizes, and where each rule and column begins.
struct Axis {
    std::vector<bool> rule;             // per line 0..n: a rule there
    std::vector<std::uint64_t> size;    // per column
    std::vector<std::uint64_t> rule_at;  // per line: the rule's cell (when there is one)
    std::vector<std::uint64_t> start;   // per column: its first cell
    std::uint64_t total = 0;

    // The cells a span of columns covers, the rules between them included.
    std::uint64_t span(std::size_t from, std::size_t count) const {
        std::uint64_t s = 0;
        // Counts the rule left of each column except the first, so the span's outer rules stay
        // out. Sizes 4 and 6 with a rule between them cover 11 cells.
        for (std::size_t j = from; j < from + count; ++j) s += size[j] + (j > from && rule[j]);
        return s;
    }
    // Where everything is, from `origin`.
    void place(std::uint64_t origin) {
        const std::size_t n = size.size();
        rule_at.assign(n + 1, 0);
        start.assign(n, 0);
        std::uint64_t at = origin;
        for (std::size_t j = 0; j <= n; ++j) {
            // Recorded even where no rule runs; the position then equals the next column's start.
            // With origin 0, sizes 4 and 6 and rules on all three lines, the rules fall at 0, 5
            // and 12, the columns start at 1 and 6, and the total is 13.
            rule_at[j] = at;
            at += rule[j];
            if (j < n) {
                start[j] = at;
                at += size[j];
            }
        }
        total = at - origin;
    }
    // A span's first and last cell out to its rules, where they are.
    std::uint64_t outer_first(std::size_t from) const { return rule[from] ? rule_at[from] : start[from]; }
    std::uint64_t outer_last(std::size_t from, std::size_t count) const {
        const std::size_t to = from + count;
        if (rule[to]) return rule_at[to];
        // Without a closing rule the span ends on its last content cell. An empty span yields its
        // start, since subtracting 1 from zero would wrap around.
        const std::uint64_t s = span(from, count);
        return s > 0 ? start[from] + s - 1 : start[from];
    }
};

struct TableGrid {
    Axis cols, rows;
};

// The rules of a table and its columns' and rows' smallest sizes: a cell's
// content with a blank column on either side, at least one row high, and
// at least the room its port asks.
TableGrid table_grid(const HtmlTable& t, PortRoom room) {
    TableGrid g;
    g.cols.rule.assign(t.cols + 1, false);
    g.rows.rule.assign(t.rows + 1, false);
    g.cols.rule.front() = g.cols.rule.back() = t.frame;
    g.rows.rule.front() = g.rows.rule.back() = t.frame;
    for (const HtmlCell& c : t.cells) {
        // One cell's border reserves the line along the whole table, which keeps columns aligned
        // in rows that draw nothing there. A cell must end within the grid, as the last valid
        // index here is t.cols.
        if (c.sides & kLeft) g.cols.rule[c.col] = true;
        if (c.sides & kRight) g.cols.rule[c.col + c.cols] = true;
        if (c.sides & kTop) g.rows.rule[c.row] = true;
        if (c.sides & kBottom) g.rows.rule[c.row + c.rows] = true;
    }
    for (const std::size_t r : t.hrules) g.rows.rule[r] = true;
    for (const HtmlVRule& v : t.vrules) g.cols.rule[v.col] = true;
    g.cols.size.assign(t.cols, 0);
    g.rows.size.assign(t.rows, 0);
    std::vector<CellSize> need(t.cells.size());
    for (std::size_t k = 0; k < t.cells.size(); ++k) {
        const HtmlCell& c = t.cells[k];
        const CellSize s = block_size(c.content, room);
        need[k] = {s.width + 2, std::max<std::uint64_t>(s.height, 1)};
        for (const HtmlPortRoom& r : room)
            if (!c.port.empty() && r.name == c.port) {
                need[k].width = std::max(need[k].width, r.width);
                need[k].height = std::max(need[k].height, r.height);
            }
    }
    for (std::size_t k = 0; k < t.cells.size(); ++k) {
        const HtmlCell& c = t.cells[k];
        // Cells that span one column or row set its size first, so the spanning cells below add
        // only what is still lacking.
        if (c.cols == 1) g.cols.size[c.col] = std::max(g.cols.size[c.col], need[k].width);
        if (c.rows == 1) g.rows.size[c.row] = std::max(g.rows.size[c.row], need[k].height);
    }
    // Spanning cells widen what they span, the smaller spans first.
    std::vector<std::size_t> spanning;
    for (std::size_t k = 0; k < t.cells.size(); ++k)
        if (t.cells[k].cols > 1 || t.cells[k].rows > 1) spanning.push_back(k);
    // A larger span then finds the widening done by smaller ones inside it and adds less. Ties
    // keep their order in t.cells.
    std::stable_sort(spanning.begin(), spanning.end(), [&](std::size_t a, std::size_t b) {
        return t.cells[a].cols * t.cells[a].rows < t.cells[b].cols * t.cells[b].rows;
    });
    for (const std::size_t k : spanning) {
        const HtmlCell& c = t.cells[k];
        // Rules inside the span count as room. If a cell needs 14 over sizes 4 and 6 with a rule
        // between, it has 11; the missing 3 are shared as 1 and 2, giving 5 and 8.
        if (const std::uint64_t have = g.cols.span(c.col, c.cols); have < need[k].width)
            spread(g.cols.size, c.col, c.col + c.cols, need[k].width - have);
        if (const std::uint64_t have = g.rows.span(c.row, c.rows); have < need[k].height)
            spread(g.rows.size, c.row, c.row + c.rows, need[k].height - have);
    }
    g.cols.place(0);
    g.rows.place(0);
    return g;
}

CellSize table_size(const HtmlTable& t, PortRoom room) {
    const TableGrid g = table_grid(t, room);
    return {g.cols.total, g.rows.total};
}

// Writes into a drawing whose area and lines must already be set, because mark() indexes the flags
// by that area.
class Painter {
public:
    Painter(HtmlDrawing& out, PortRoom room) : out_(out), room_(room) {}

    void block(const HtmlBlock& b, CellRect area, Justify align, VAlign valign, Justify balign) {
        // A lone table takes the whole area, so the alignments have no effect on it.
        if (b.items.size() == 1 && b.items.front().table) {
            table(*b.items.front().table, area);
            return;
        }
        const CellSize size = block_size(b, room_);
        std::uint64_t row = area.row;
        // The test keeps the unsigned difference from wrapping. Middle rounds down: 3 rows in 6
        // start one row below the top.
        if (area.height > size.height)
            row += valign == VAlign::Top ? 0 : valign == VAlign::Bottom ? area.height - size.height
                                                                         : (area.height - size.height) / 2;
        const std::uint64_t left = area.col + justify_offset(size.width, area.width, align);
        for (const HtmlItem& item : b.items) {
            if (item.table) {
                // A table among other items keeps its smallest size and is centred in the block's
                // width, not stretched.
                const CellSize t = table_size(*item.table, room_);
                table(*item.table, {left + justify_offset(t.width, size.width, Justify::Center), row, t.width, t.height});
                row += t.height;
                continue;
            }
            const Justify just = item.explicit_justify ? item.line.justify : balign;
            const std::uint64_t width = display_width(item.line.text);
            if (!item.line.text.empty())
                out_.texts.push_back({row, left + justify_offset(width, size.width, just), item.line.text});
            ++row;
        }
    }

private:
    void mark(std::uint64_t row, std::uint64_t col, std::uint8_t flags) {
        const CellRect& a = out_.area;
        // Flags outside the drawing are dropped; testing the lower bounds also keeps the
        // subtractions below from wrapping.
        if (row < a.row || col < a.col || row >= a.row + a.height || col >= a.col + a.width) return;
        // Combining the bits instead of assigning them lets rules that meet in a cell form a
        // junction, whatever order they are drawn in.
        out_.lines[(row - a.row) * a.width + (col - a.col)] |= flags;
    }
    // Both ends are inclusive, and each step links two neighbours. From 2 to 4, cell 2 gets Right,
    // cell 3 both flags and cell 4 Left; equal ends draw nothing.
    void hline(std::uint64_t row, std::uint64_t first, std::uint64_t last) {
        for (std::uint64_t c = first; c < last; ++c) {
            mark(row, c, Right);
            mark(row, c + 1, Left);
        }
    }
    void vline(std::uint64_t col, std::uint64_t first, std::uint64_t last) {
        for (std::uint64_t r = first; r < last; ++r) {
            mark(r, col, Down);
            mark(r + 1, col, Up);
        }
    }

    void table(const HtmlTable& t, CellRect area) {
        TableGrid g = table_grid(t, room_);
        if (t.cols > 0 && area.width > g.cols.total) spread(g.cols.size, 0, t.cols, area.width - g.cols.total);
        if (t.rows > 0 && area.height > g.rows.total) spread(g.rows.size, 0, t.rows, area.height - g.rows.total);
        // Stretching changed the sizes, so the positions measured from 0 are stale until placed
        // again from the area's corner.
        g.cols.place(area.col);
        g.rows.place(area.row);
        const Axis& x = g.cols;
        const Axis& y = g.rows;
        if (!t.port.empty())
            out_.ports.push_back({t.port, {area.col, area.row, x.total, y.total}, 0});
        if (t.frame) {
            const std::uint64_t l = x.rule_at.front(), r = x.rule_at.back(), top = y.rule_at.front(), bottom = y.rule_at.back();
            hline(top, l, r);
            hline(bottom, l, r);
            vline(l, top, bottom);
            vline(r, top, bottom);
            if (t.rounded)
                for (const auto& [row, col] : {std::pair{top, l}, {top, r}, {bottom, l}, {bottom, r}})
                    mark(row, col, kRoundCorner);
        }
        // <HR/> and <VR/> stop at a cell that spans across them.
        for (const std::size_t r : t.hrules) {
            // Columns where this rule may run. A cell blocks it only when the rule falls strictly
            // inside its rows, not along its edge.
            std::vector<bool> open(t.cols, true);
            for (const HtmlCell& c : t.cells)
                if (c.row < r && r < c.row + c.rows)
                    std::fill(open.begin() + static_cast<std::ptrdiff_t>(c.col),
                              open.begin() + static_cast<std::ptrdiff_t>(c.col + c.cols), false);
            for (std::size_t j = 0; j < t.cols;) {
                std::size_t k = j;
                while (k < t.cols && open[k]) ++k;
                // Draws each unbroken run of open columns. With column 1 of four blocked, the runs
                // are column 0 and columns 2 to 3.
                if (k > j) hline(y.rule_at[r], x.outer_first(j), x.outer_last(j, k - j));
                j = k + 1;
            }
        }
        for (const HtmlVRule& v : t.vrules) {
            const bool crossed = std::any_of(t.cells.begin(), t.cells.end(), [&](const HtmlCell& c) {
                return c.col < v.col && v.col < c.col + c.cols && c.row <= v.row && v.row < c.row + c.rows;
            });
            // The row test comes before the lookups because y.start has no entry for t.rows or
            // beyond.
            if (!crossed && v.row < t.rows) vline(x.rule_at[v.col], y.outer_first(v.row), y.outer_last(v.row, 1));
        }
        for (const HtmlCell& c : t.cells) {
            // Borders reach into the neighbouring rules' cells where such rules exist, so that
            // corners join even when another cell drew the other line.
            const std::uint64_t l = x.outer_first(c.col), r = x.outer_last(c.col, c.cols);
            const std::uint64_t top = y.outer_first(c.row), bottom = y.outer_last(c.row, c.rows);
            if (c.sides & kTop) hline(top, l, r);
            if (c.sides & kBottom) hline(bottom, l, r);
            if (c.sides & kLeft) vline(l, top, bottom);
            if (c.sides & kRight) vline(r, top, bottom);
            const CellRect inner{x.start[c.col], y.start[c.row], x.span(c.col, c.cols), y.span(c.row, c.rows)};
            if (!c.port.empty()) out_.ports.push_back({c.port, inner, 0});
            // The width is at least 2, since table_grid gave every cell its content plus two
            // columns, and stretching only adds.
            block(c.content, {inner.col + 1, inner.row, inner.width - 2, inner.height}, c.align, c.valign, c.balign);
        }
    }

    HtmlDrawing& out_;
    PortRoom room_;
};

}  // namespace

// Recurses through cell contents and stops at the first rule found; a label of text lines alone
// gives false.
bool has_rules(const HtmlBlock& label) {
    for (const HtmlItem& item : label.items) {
        if (!item.table) continue;
        const HtmlTable& t = *item.table;
        if (t.frame || !t.hrules.empty() || !t.vrules.empty()) return true;
        for (const HtmlCell& c : t.cells)
            if (c.sides != 0 || has_rules(c.content)) return true;
    }
    return false;
}

CellSize html_min_size(const HtmlBlock& label, PortRoom room) { return block_size(label, room); }

HtmlDrawing layout_html(const HtmlBlock& label, CellRect area, PortRoom room) {
    const CellSize min = block_size(label, room);
    HtmlDrawing out;
    // Each dimension grows to the minimum if the caller gave less, so the result can exceed the
    // requested area; its own `area` holds the real size.
    out.area = {area.col, area.row, std::max(area.width, min.width), std::max(area.height, min.height)};
    out.lines.assign(out.area.width * out.area.height, 0);
    Painter(out, room).block(label, out.area, Justify::Center, VAlign::Middle, Justify::Center);
    // What faces outward: nothing but a rule between a part and the edge.
    const CellRect& a = out.area;
    for (HtmlDrawing::Port& p : out.ports) {
        const CellRect& q = p.part;
        // One cell of distance is allowed for a rule. In an area of 10 rows from row 0, a part at
        // row 1 with 8 rows faces both top and bottom; one starting at row 2 does not face the
        // top.
        if (q.row <= a.row + 1) p.outside |= kTop;
        if (q.row + q.height + 1 >= a.row + a.height) p.outside |= kBottom;
        if (q.col <= a.col + 1) p.outside |= kLeft;
        if (q.col + q.width + 1 >= a.col + a.width) p.outside |= kRight;
    }
    return out;
}

}  // namespace kresto
