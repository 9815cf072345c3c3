#include "faithful_paint.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <span>
#include <utility>
#include <vector>

#include "display_width.h"
#include "glyphs.h"
#include "label_places.h"
#include "sorting.h"
#include "term_color.h"
#include "utf8.h"

namespace kresto {
namespace {

// ---------------------------------------------------------------- characters

bool heavy(LineStyle s) { return s == LineStyle::Bold || s == LineStyle::Dashed; }

char32_t line_char(std::uint8_t flags, LineStyle style) {
    flags &= 0xF;
    const bool vertical = flags == kUp || flags == kDown || flags == (kUp | kDown);
    const bool horizontal = flags == kLeft || flags == kRight || flags == (kLeft | kRight);
    switch (style) {
    case LineStyle::Dashed:
        if (vertical) return U'╏';
        if (horizontal) return U'╍';
        return kHeavyJunctions[flags];
    case LineStyle::Dotted:
        if (vertical) return U'┊';
        if (horizontal) return U'┈';
        return junction(flags);
    case LineStyle::Bold:
        return kHeavyJunctions[flags];
    case LineStyle::Solid:
        break;
    }
    return junction(flags);
}

// A crossing of a line running one way (`first`, flags) and another across it.
char32_t crossing_char(std::uint8_t first_flags, LineStyle first, LineStyle second) {
    const bool first_h = (first_flags & (kLeft | kRight)) != 0;
    const bool h_heavy = heavy(first_h ? first : second), v_heavy = heavy(first_h ? second : first);
    if (h_heavy && v_heavy) return U'╋';
    if (h_heavy) return U'┿';
    if (v_heavy) return U'╂';
    return U'┼';
}

// Each arrow shape's character by the side of the box it points at (top,
// bottom, left, right). Triangles point into the box; diamonds, dots and
// boxes are round marks; a tee is a bar across the line and a crow's foot
// opens toward the box. None of them is a line or a junction.
constexpr std::array<std::array<char32_t, 4>, 11> kArrows = {{
    {U' ', U' ', U' ', U' '},  // None
    {kArrowDown, kArrowUp, kArrowRight, kArrowLeft},  // Normal
    {U'▽', U'△', U'▷', U'◁'},  // Hollow
    {U'◆', U'◆', U'◆', U'◆'},  // Diamond
    {U'◇', U'◇', U'◇', U'◇'},  // HollowDiamond
    {U'●', U'●', U'●', U'●'},  // Dot
    {U'○', U'○', U'○', U'○'},  // HollowDot
    {U'■', U'■', U'■', U'■'},  // Box
    {U'□', U'□', U'□', U'□'},  // HollowBox
    {U'▬', U'▬', U'▮', U'▮'},  // Tee
    {U'∧', U'∨', U'<', U'>'},  // Crow
}};

char32_t arrow_char(ArrowShape shape, Side into) {
    const auto s = static_cast<std::size_t>(shape);
    return s < kArrows.size() ? kArrows[s][static_cast<std::size_t>(into)] : kArrows[1][0];
}

// Whether a cell holds a crossing of two lines (no other line cell has
// lines four ways).
bool is_crossing(Cell cell) {
    if (!cell.is_glyph()) return false;
    const char32_t ch = cell.ch();
    return ch == U'┼' || ch == U'┿' || ch == U'╂' || ch == U'╋';
}

// Writes a glyph of the drawing.
void put(CharGrid& grid, std::int64_t r, std::int64_t c, char32_t ch, ColorIndex color = 0) {
    if (r < 0 || c < 0) return;
    grid.set(static_cast<std::uint64_t>(r), static_cast<std::uint64_t>(c), Cell::glyph(ch).with_color(color));
}

// The colour of the first of `keys` an object has; none when its value
// names no colour.
ColorIndex color_of(CharGrid& grid, const Attrs& attrs, std::initializer_list<std::string_view> keys) {
    for (const std::string_view key : keys) {
        const auto value = find_attr(attrs, key);
        if (!value) continue;
        const auto rgb = parse_color(*value);
        return rgb ? grid.color_index(*rgb) : 0;
    }
    return 0;
}

// The colours of a box or frame: its lines and its text (0: none).
struct Colors {
    ColorIndex line = 0;
    ColorIndex text = 0;
};

void draw_frame(CharGrid& grid, const CellRect& f, std::string_view label, Colors colors) {
    const auto r0 = static_cast<std::int64_t>(f.row), c0 = static_cast<std::int64_t>(f.col);
    const std::int64_t r1 = r0 + static_cast<std::int64_t>(f.height) - 1;
    const std::int64_t c1 = c0 + static_cast<std::int64_t>(f.width) - 1;
    const ColorIndex k = colors.line;
    for (std::int64_t c = c0 + 1; c < c1; ++c) {
        put(grid, r0, c, kFrameHorizontal, k);
        put(grid, r1, c, kFrameHorizontal, k);
    }
    for (std::int64_t r = r0 + 1; r < r1; ++r) {
        put(grid, r, c0, kFrameVertical, k);
        put(grid, r, c1, kFrameVertical, k);
    }
    put(grid, r0, c0, kFrameTopLeft, k);
    put(grid, r0, c1, kFrameTopRight, k);
    put(grid, r1, c0, kFrameBottomLeft, k);
    put(grid, r1, c1, kFrameBottomRight, k);
    if (!label.empty()) {
        put(grid, r0, c0 + 1, U' ');
        const std::int64_t end = put_text(grid, r0, c0 + 2, label, colors.text);
        put(grid, r0, end, U' ');
    }
}

// The characters of a node's outline: corners top-left, top-right,
// bottom-left, bottom-right, then the horizontal and the vertical side.
// Node outlines keep clear of the frames' light double dashes and of every
// edge line: dashed outlines are heavy triple dashes, dotted ones dots.
struct Outline {
    char32_t tl, tr, bl, br, h, v;
};

Outline outline_of(const NodeLook& look) {
    Outline o{U'┌', U'┐', U'└', U'┘', U'─', U'│'};
    if (look.form == NodeForm::Rounded || look.form == NodeForm::Point) o = {U'╭', U'╮', U'╰', U'╯', U'─', U'│'};
    if (look.form == NodeForm::Double) return {U'╔', U'╗', U'╚', U'╝', U'═', U'║'};
    switch (look.border) {
    case LineStyle::Bold: return {U'┏', U'┓', U'┗', U'┛', U'━', U'┃'};
    case LineStyle::Dashed: o.h = U'┅'; o.v = U'┇'; break;
    case LineStyle::Dotted: o.h = U'‥'; o.v = U'∙'; break;
    case LineStyle::Solid: break;
    }
    return o;
}

// The junction where a record's divider meets the line it ends on.
char32_t divider_end(bool vertical, bool start) {
    if (vertical) return start ? U'┬' : U'┴';
    return start ? U'├' : U'┤';
}

void draw_record(CharGrid& grid, const CellRect& b, const RecordField& root, Colors colors) {
    const RecordLayout layout = layout_record(root, b);
    for (const Divider& d : layout.dividers) {
        const auto r = static_cast<std::int64_t>(d.row), c = static_cast<std::int64_t>(d.col);
        const auto n = static_cast<std::int64_t>(d.length);
        for (std::int64_t k = 0; k < n; ++k) {
            char32_t ch = d.vertical ? U'│' : U'─';
            if (k == 0) ch = divider_end(d.vertical, true);
            if (k == n - 1) ch = divider_end(d.vertical, false);
            const std::int64_t rr = d.vertical ? r + k : r, cc = d.vertical ? c : c + k;
            put(grid, rr, cc, ch, colors.line);
        }
    }
    for (const FieldCell& f : layout.fields) {
        for (std::size_t k = 0; k < f.field->lines.size(); ++k) {
            const TextLine& line = f.field->lines[k];
            put_text(grid, static_cast<std::int64_t>(f.line_row(k)),
                     static_cast<std::int64_t>(f.line_col(display_width(line.text), line.justify)), line.text,
                     colors.text);
        }
    }
}

// The character of a cell of a table's rules: a junction where rules meet,
// a straight line where one ends, a rounded frame's corner.
char32_t rule_char(std::uint8_t flags) {
    const std::uint8_t f = flags & 0xF;
    if (flags & kRoundCorner) {
        switch (f) {
        case Down | Right: return U'╭';
        case Down | Left: return U'╮';
        case Up | Right: return U'╰';
        case Up | Left: return U'╯';
        default: break;
        }
    }
    if (f == Up || f == Down) return junction(Up | Down);
    if (f == Left || f == Right) return junction(Left | Right);
    return junction(f);
}

void draw_tables(CharGrid& grid, const HtmlDrawing& d, Colors colors) {
    const CellRect& a = d.area;
    for (std::uint64_t r = 0; r < a.height; ++r)
        for (std::uint64_t c = 0; c < a.width; ++c)
            if (const std::uint8_t f = d.lines[r * a.width + c])
                put(grid, static_cast<std::int64_t>(a.row + r), static_cast<std::int64_t>(a.col + c), rule_char(f),
                    colors.line);
    for (const HtmlDrawing::Text& t : d.texts)
        put_text(grid, static_cast<std::int64_t>(t.row), static_cast<std::int64_t>(t.col), t.text, colors.text);
}

void draw_box(CharGrid& grid, const CellRect& b, const NodeLook& look, Colors colors) {
    const auto r0 = static_cast<std::int64_t>(b.row), c0 = static_cast<std::int64_t>(b.col);
    const std::int64_t r1 = r0 + static_cast<std::int64_t>(b.height) - 1;
    const std::int64_t c1 = c0 + static_cast<std::int64_t>(b.width) - 1;
    const bool border = look.form != NodeForm::Plain && look.form != NodeForm::Underline;
    const Outline o = outline_of(look);
    for (std::int64_t r = r0; r <= r1; ++r) {
        for (std::int64_t c = c0; c <= c1; ++c) {
            const bool top = r == r0, bottom = r == r1, left = c == c0, right = c == c1;
            char32_t ch = U' ';
            if (border) {
                if (top || bottom) ch = left ? (top ? o.tl : o.bl) : right ? (top ? o.tr : o.br) : o.h;
                else if (left || right) ch = o.v;
            } else if (look.form == NodeForm::Underline && bottom) {
                ch = U'─';
            }
            put(grid, r, c, ch, ch == U' ' ? 0 : colors.line);
        }
    }
    if (look.record) {
        draw_record(grid, b, *look.record, colors);
        return;
    }
    if (look.table) {
        draw_tables(grid, tables_of(b, look), colors);
        return;
    }
    if (look.form == NodeForm::Point) {  // a mark in a small ring, so lines still meet it
        put(grid, (r0 + r1) / 2, (c0 + c1) / 2, U'●', colors.line);
        return;
    }
    const TextBlock& label = look.label;
    const GridPos at = label_origin(b, label);
    for (std::size_t k = 0; k < label.lines.size(); ++k)
        put_text(grid, at.row + static_cast<std::int64_t>(k), at.col + line_offset(label, k), label.lines[k],
                 colors.text);
}

// A straight run of a line's cells on the canvas: `count` cells from
// (row, col) on, down a column (`down`) or along a row rightwards, each
// passed by line `line` with the line directions `flags`.
struct Stroke {
    std::uint64_t row = 0;
    std::uint64_t col = 0;
    std::uint64_t count = 0;
    bool down = false;
    std::uint8_t flags = 0;
    std::uint32_t line = 0;
};

// The cells of a line, `line`, as strokes on a canvas `width` cells wide and
// `height` high, each cell with the directions of the line through it (at
// its ends, toward their boxes): each corner a stroke of one cell, the cells
// between two corners one stroke. Cells off the canvas are left out.
void add_strokes(std::vector<Stroke>& out, const Polyline& line, std::uint32_t index, Side from, Side to,
                 std::uint64_t width, std::uint64_t height) {
    const std::span<const GridPos> corners = line.corners();
    if (corners.empty()) return;
    const auto w = static_cast<std::int64_t>(width), h = static_cast<std::int64_t>(height);
    // `count` cells from a on by d (a unit step along a row or a column).
    auto add = [&](GridPos a, GridPos d, std::int64_t count, std::uint8_t flags) {
        const bool down = d.row != 0;
        const GridPos z{a.row + (count - 1) * d.row, a.col + (count - 1) * d.col};
        const std::int64_t fixed = down ? a.col : a.row, limit = down ? w : h;
        if (fixed < 0 || fixed >= limit) return;
        const std::int64_t lo = std::max<std::int64_t>(down ? std::min(a.row, z.row) : std::min(a.col, z.col), 0);
        const std::int64_t hi = std::min(down ? std::max(a.row, z.row) : std::max(a.col, z.col), (down ? h : w) - 1);
        if (lo > hi) return;
        const auto first = static_cast<std::uint64_t>(lo), at = static_cast<std::uint64_t>(fixed);
        out.push_back({down ? first : at, down ? at : first, static_cast<std::uint64_t>(hi - lo + 1), down, flags, index});
    };
    constexpr GridPos kOne{0, 1};
    std::uint8_t back = into_box(from);
    for (std::size_t i = 0; i + 1 < corners.size(); ++i) {
        const GridPos a = corners[i], b = corners[i + 1];
        const std::int64_t steps = std::max(std::abs(b.row - a.row), std::abs(b.col - a.col));
        if (steps == 0) continue;  // (a corner given twice)
        const GridPos d{(b.row > a.row) - (b.row < a.row), (b.col > a.col) - (b.col < a.col)};
        const std::uint8_t ahead = toward(a, b), behind = toward(b, a);
        const auto along = static_cast<std::uint8_t>(ahead | behind);
        add(a, kOne, 1, static_cast<std::uint8_t>(back | ahead));
        if (d.row == 0 || d.col == 0) {
            if (steps > 1) add({a.row + d.row, a.col + d.col}, d, steps - 1, along);
        } else {
            for (std::int64_t t = 1; t < steps; ++t) add({a.row + t * d.row, a.col + t * d.col}, kOne, 1, along);
        }
        back = behind;
    }
    add(corners.back(), kOne, 1, static_cast<std::uint8_t>(back | into_box(to)));
}

// The strokes down a column (`down`) or along a row, of a canvas `height`
// rows high, in order of their first row (by a counting sort).
std::vector<Stroke> by_first_row(const std::vector<Stroke>& strokes, bool down, std::uint64_t height) {
    return counting_sorted(std::span<const Stroke>(strokes), height,
                           [&](const Stroke& s) { return s.down == down ? s.row : height; });
}

// One row of the canvas as the lines that pass it are gathered: per cell,
// what the lines through it come to, until the row is painted.
class RowOfLines {
public:
    // `style` and `color`: each line's.
    RowOfLines(std::uint64_t width, std::span<const LineStyle> style, std::span<const ColorIndex> color)
        : cells_(width), touched_(width), style_(style), color_(color), lo_(width) {
        constexpr LineStyle kStyles[] = {LineStyle::Solid, LineStyle::Dashed, LineStyle::Dotted, LineStyle::Bold};
        for (const LineStyle st : kStyles)
            for (std::uint8_t f = 0; f < 16; ++f) chars_[static_cast<std::size_t>(st)][f] = line_char(f, st);
    }

    // Line `line` passes column c with the directions f.
    void gather(std::uint64_t c, std::uint8_t f, std::uint32_t line) {
        Gathered& g = cells_[c];
        if (g.last == 0) {
            touched_[touches_++] = c;
            lo_ = std::min(lo_, c);
            hi_ = std::max(hi_, c);
        }
        g.last = std::max(g.last, line + 1);
        g.flags |= f;
        if (heavy(style_[line])) g.heavy |= f == (kLeft | kRight) ? kHeavyAcross : kHeavyDown;
    }

    // Paints the cells gathered as row r of the canvas, in order, so that
    // the canvas is read as it lies (from the first to the last where lines
    // pass most of them, else those alone, sorted); then the row is empty.
    void paint(CharGrid& grid, std::uint64_t r) {
        if (touches_ == 0) return;
        const Cell* const row = grid.row(r).data();
        if (16 * touches_ >= hi_ - lo_ + 1) {
            for (std::uint64_t c = lo_; c <= hi_; ++c)
                if (cells_[c].last != 0) paint_cell(grid, r, row[c], c);
        } else {
            std::sort(touched_.begin(), touched_.begin() + static_cast<std::ptrdiff_t>(touches_));
            for (std::size_t t = 0; t < touches_; ++t) paint_cell(grid, r, row[touched_[t]], touched_[t]);
        }
        touches_ = 0;
        lo_ = cells_.size();
        hi_ = 0;
    }

private:
    // What the lines through a cell come to: the last of them (its index +
    // 1; 0 for a cell no line passes), the directions of them all, and
    // whether a heavy one passes across (kHeavyAcross) or up and down
    // (kHeavyDown).
    struct Gathered {
        std::uint32_t last = 0;
        std::uint8_t flags = 0;
        std::uint8_t heavy = 0;
    };
    static constexpr std::uint8_t kHeavyAcross = 1, kHeavyDown = 2;

    void paint_cell(CharGrid& grid, std::uint64_t r, Cell here, std::uint64_t c) {
        const Gathered g = std::exchange(cells_[c], Gathered{});
        const std::size_t i = g.last - 1;
        if (g.flags != 0xF) {
            if (here.kind() == CellKind::Empty)
                grid.set(r, c, Cell::glyph(chars_[static_cast<std::size_t>(style_[i])][g.flags]).with_color(color_[i]));
            return;
        }
        const bool first = here.kind() == CellKind::Empty;
        if (!first && !is_crossing(here)) return;  // a frame's
        const LineStyle heavy_across = (g.heavy & kHeavyAcross) ? LineStyle::Bold : LineStyle::Solid;
        const LineStyle heavy_down = (g.heavy & kHeavyDown) ? LineStyle::Bold : LineStyle::Solid;
        grid.set(r, c, Cell::glyph(crossing_char(kLeft | kRight, heavy_across, heavy_down))
                           .with_color(first ? color_[i] : here.color()));
    }

    std::vector<Gathered> cells_;
    std::vector<std::uint64_t> touched_;  // the columns gathered, touches_ of them
    std::size_t touches_ = 0;
    std::span<const LineStyle> style_;
    std::span<const ColorIndex> color_;
    std::array<std::array<char32_t, 16>, 4> chars_{};  // each style's character for each set of directions
    std::uint64_t lo_, hi_ = 0;                        // the first and the last column gathered
};

// The strokes of a canvas `height` rows high, painted row by row: each row
// gathers the strokes along it and the cells of the strokes down a column
// that pass it (as a sweep line would), then is painted.
void sweep_strokes(CharGrid& grid, std::uint64_t height, const std::vector<Stroke>& strokes, RowOfLines& row) {
    const std::vector<Stroke> across = by_first_row(strokes, false, height);
    const std::vector<Stroke> down = by_first_row(strokes, true, height);
    // The strokes down a column that pass the row: their column, last row,
    // line and directions, those that end soonest last.
    struct Passing {
        std::uint64_t col, last;
        std::uint32_t line;
        std::uint8_t flags;
    };
    std::vector<Passing> passing;
    auto ends_later = [](const Passing& a, const Passing& b) { return a.last > b.last; };
    std::size_t next_across = 0, next_down = 0;
    for (std::uint64_t r = 0; r < height; ++r) {
        if (passing.empty()) {  // on to the next row a stroke begins in
            if (next_down == down.size() && next_across == across.size()) break;
            r = std::min(next_down < down.size() ? down[next_down].row : height,
                         next_across < across.size() ? across[next_across].row : height);
        }
        const auto begun = static_cast<std::ptrdiff_t>(passing.size());
        for (; next_down < down.size() && down[next_down].row == r; ++next_down) {
            const Stroke& s = down[next_down];
            passing.push_back({s.col, s.row + s.count - 1, s.line, s.flags});
        }
        if (passing.begin() + begun != passing.end()) {
            std::sort(passing.begin() + begun, passing.end(), ends_later);
            std::inplace_merge(passing.begin(), passing.begin() + begun, passing.end(), ends_later);
        }
        for (const Passing& p : passing) row.gather(p.col, p.flags, p.line);
        while (!passing.empty() && passing.back().last == r) passing.pop_back();
        for (; next_across < across.size() && across[next_across].row == r; ++next_across) {
            const Stroke& s = across[next_across];
            for (std::uint64_t c = s.col; c < s.col + s.count; ++c) row.gather(c, s.flags, s.line);
        }
        row.paint(grid, r);
    }
}

// The routed lines, from their cells alone. Each cell takes its character
// from the directions of every line through it, and the style and colour of
// the last line through it (the lines go last first). Lines of different
// nets share a cell only where they cross at right angles, and a net never
// meets itself four ways: a cell with lines four ways is a crossing, heavy
// each way a heavy line passes it. What a frame or box holds stays; a
// crossing already there (a table's) keeps its colour.
void paint_lines(CharGrid& grid, const Placement& w, std::span<const ColorIndex> edge_color) {
    const Room& room = w.room;
    std::vector<Stroke> strokes;
    std::vector<LineStyle> style(w.routes.size(), LineStyle::Solid);
    for (std::size_t i = 0; i < w.routes.size(); ++i) {
        if (!w.routes[i]) continue;
        add_strokes(strokes, *w.routes[i], static_cast<std::uint32_t>(i), w.sides[i].first, w.sides[i].second,
                    room.width, room.height);
        style[i] = w.net_style[static_cast<std::size_t>(w.plans[i].net)];
    }
    RowOfLines row(room.width, style, edge_color);
    sweep_strokes(grid, room.height, strokes, row);
}

// The ends of plan i's line: the arrowheads its shapes ask for. Where a box
// has no border, the line goes on through the blank border cell to the
// text's margin, and its arrowhead with it.
void draw_ends(CharGrid& grid, const Placement& w, std::size_t i, ColorIndex color) {
    const EdgePlan& plan = w.plans[i];
    const Polyline& cells = *w.routes[i];
    const EdgeLook& look = w.looks.edges[plan.edge];
    auto end = [&](GridPos at, std::size_t node, Side side, bool arrow, ArrowShape shape) {
        const NodeForm form = w.looks.nodes[node].form;
        const bool bare = w.looks.nodes[node].visible &&
                          (form == NodeForm::Plain || (form == NodeForm::Underline && side != Side::Bottom));
        const GridPos step = side_step(side);
        const GridPos in{at.row - step.row, at.col - step.col};
        const bool open = bare && in.row >= 0 && in.col >= 0 &&
                          grid.get(static_cast<std::uint64_t>(in.row), static_cast<std::uint64_t>(in.col)).ch() == U' ';
        if (open) {
            const bool vertical = side == Side::Top || side == Side::Bottom;
            put(grid, in.row, in.col, line_char(vertical ? (kUp | kDown) : (kLeft | kRight), look.style), color);
            if (arrow) put(grid, in.row, in.col, arrow_char(shape, side), color);
        }
        if (arrow && !open) put(grid, at.row, at.col, arrow_char(shape, side), color);
    };
    end(cells.back(), plan.to, w.sides[i].second, plan.arrow_to, plan.reversed ? look.tail_shape : look.head_shape);
    end(cells.front(), plan.from, w.sides[i].first, plan.arrow_from, plan.reversed ? look.head_shape : look.tail_shape);
}

}  // namespace

namespace {

// The columns from the first to the last that hold anything but Empty
// cells: first and last, both 0 on an empty canvas.
std::pair<std::uint64_t, std::uint64_t> used_columns(const CharGrid& grid) {
    std::uint64_t lo = grid.width(), hi = 0;
    for (std::uint64_t r = 0; r < grid.height(); ++r)
        for (std::uint64_t c = 0; c < grid.width(); ++c)
            if (grid.get(r, c).kind() != CellKind::Empty) {
                lo = std::min(lo, c);
                hi = std::max(hi, c);
            }
    if (lo > hi) lo = hi = 0;
    return {lo, hi};
}

}  // namespace

CharGrid with_graph_label(CharGrid drawing, GraphLabel label, std::optional<RGB> color,
                          std::optional<std::uint64_t> max_width, TrimStrategy trim) {
    if (label.text.empty()) return drawing;
    if (max_width && label.text.width > *max_width) {
        label.text.width = 0;
        for (std::string& line : label.text.lines) {
            line = trim_to_width(line, static_cast<std::size_t>(*max_width), trim);
            label.text.width = std::max(label.text.width, display_width(line));
        }
    }
    const auto [lo, hi] = used_columns(drawing);
    const std::uint64_t span = hi - lo + 1, w = label.text.width;
    std::uint64_t left = lo;
    if (w < span) left += label.justify == Justify::Left ? 0 : label.justify == Justify::Right ? span - w : (span - w) / 2;
    else left = lo > (w - span) / 2 ? lo - (w - span) / 2 : 0;
    const std::uint64_t width = std::max(drawing.width(), left + w);
    auto text = CharGrid::create(width, label.text.height);
    if (!text) return drawing;
    const ColorIndex k = color ? text->color_index(*color) : 0;
    for (std::size_t i = 0; i < label.text.lines.size(); ++i)
        put_text(*text, static_cast<std::int64_t>(i), static_cast<std::int64_t>(left) + line_offset(label.text, i),
                 label.text.lines[i], k);
    // The drawing's rows from its first to its last visible one (cutting
    // its width may have left others blank), the label's down to its last
    // visible one (one blank row at least), and a blank row between.
    if (const auto drawn = drawing.extent()) drawing.crop({0, drawn->row, drawing.width(), drawn->height});
    const auto shown = text->extent();
    const std::uint64_t rows = shown ? shown->row + shown->height : 1;
    auto page = CharGrid::create(width, rows + 1 + drawing.height());
    if (!page) return drawing;
    page->paste(drawing, label.top ? rows + 1 : 0, 0);
    page->paste(*text, label.top ? 0 : drawing.height() + 1, 0);
    return std::move(*page);
}

std::expected<CharGrid, RenderError> paint_drawing(const LayoutGraph& graph, const Placement& w,
                                           const RenderOptions& options) {
    const Room& room = w.room;
    const auto& plans = w.plans;
    const auto& routes = w.routes;
    const auto& looks = w.looks;
    auto grid = CharGrid::create(room.width, room.height);
    if (!grid) return std::unexpected(std::move(grid.error()));
    auto color = [&](const Attrs& attrs, std::initializer_list<std::string_view> keys) -> ColorIndex {
        return options.color ? color_of(*grid, attrs, keys) : 0;
    };
    const auto& clusters = framed_clusters(graph);
    for (std::size_t c = 0; c < clusters.size() && c < room.frames.size(); ++c) {
        if (!room.frames[c]) continue;
        const Attrs& a = clusters[c].attrs;
        draw_frame(*grid, *room.frames[c], frame_label(room, c, looks, options.trim),
                   {color(a, {"pencolor", "color"}), color(a, {"fontcolor"})});
    }
    for (std::size_t i = 0; i < graph.nodes.size(); ++i) {
        if (!looks.nodes[i].visible) continue;
        const Attrs& a = graph.nodes[i].attrs;
        draw_box(*grid, room.boxes[i], looks.nodes[i],
                 {color(a, {"color", "fillcolor"}), color(a, {"fontcolor"})});
    }
    std::vector<ColorIndex> edge_color(plans.size());
    for (std::size_t i = 0; i < plans.size(); ++i) edge_color[i] = color(graph.edges[plans[i].edge].attrs, {"color"});
    paint_lines(*grid, w, edge_color);
    for (std::size_t i = 0; i < plans.size(); ++i)
        if (routes[i] && !routes[i]->empty()) draw_ends(*grid, w, i, edge_color[i]);

    // Labels last, on what is still blank.
    std::vector<LabelJob> jobs;
    // A labelled edge's line from its tail end, its cells read once.
    std::vector<std::vector<GridPos>> lines(plans.size());
    auto line_of = [&](std::size_t i) -> std::span<const GridPos> {
        if (!routes[i]) return {};
        if (lines[i].empty()) {
            routes[i]->cells_into(lines[i]);
            if (plans[i].reversed) std::reverse(lines[i].begin(), lines[i].end());
        }
        return lines[i];
    };
    auto anchor = [&](std::optional<Point> p) -> std::optional<CellPoint> {
        if (!p) return std::nullopt;
        return room.at(*p);
    };
    auto point = [&](const Attrs& attrs, std::string_view key) -> std::optional<Point> {
        const auto v = find_attr(attrs, key);
        return v ? parse_point(*v) : std::nullopt;
    };
    for (std::size_t i = 0; i < plans.size(); ++i) {
        const Edge& edge = graph.edges[plans[i].edge];
        const EdgeLook& look = looks.edges[plans[i].edge];
        const ColorIndex k = color(edge.attrs, {"fontcolor"});
        if (!look.label().empty())
            jobs.push_back({&look.label(), anchor(edge.label_pos), line_of(i), LabelEnd::Whole, k});
    }
    for (std::size_t i = 0; i < plans.size(); ++i) {
        const Edge& edge = graph.edges[plans[i].edge];
        const EdgeLook& look = looks.edges[plans[i].edge];
        const ColorIndex k = color(edge.attrs, {"fontcolor"});
        if (!look.head_label().empty())
            jobs.push_back({&look.head_label(), anchor(point(edge.attrs, "head_lp")), line_of(i), LabelEnd::Head, k});
        if (!look.tail_label().empty())
            jobs.push_back({&look.tail_label(), anchor(point(edge.attrs, "tail_lp")), line_of(i), LabelEnd::Tail, k});
        if (!look.xlabel().empty())
            jobs.push_back({&look.xlabel(), anchor(point(edge.attrs, "xlp")), line_of(i), LabelEnd::Whole, k});
    }
    // An xlabel goes where Graphviz put it, or the nearest blank place.
    for (std::size_t i = 0; i < graph.nodes.size(); ++i) {
        const NodeLook& look = looks.nodes[i];
        if (!look.visible || look.xlabel.empty()) continue;
        const Attrs& a = graph.nodes[i].attrs;
        auto at = anchor(point(a, "xlp"));
        if (!at) {  // above the box's top-left corner
            const CellRect& b = room.boxes[i];
            at = CellPoint{static_cast<double>(b.col), static_cast<double>(b.row) - 1};
        }
        jobs.push_back({&look.xlabel, at, {}, LabelEnd::Whole, color(a, {"fontcolor"})});
    }
    place_labels(*grid, jobs);
    return std::move(*grid);
}

}  // namespace kresto
