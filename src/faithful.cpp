#include "faithful.h"

#include <algorithm>
#include <array>
#include <functional>
#include <new>
#include <optional>
#include <tuple>

#include "display_width.h"
#include "grid.h"
#include "label_places.h"
#include "room.h"
#include "routes.h"
#include "semantics.h"
#include "term_color.h"
#include "utf8.h"

namespace kresto {
namespace {

// How one visible edge is drawn: the box its line leaves (`from`) and the one
// it enters (`to`), its net, and where its arrowheads go.
struct EdgePlan {
    std::size_t edge = 0;
    std::size_t from = 0, to = 0;
    bool reversed = false;   // from is the edge's head
    bool arrow_to = false;   // an arrowhead into `to`
    bool arrow_from = false; // an arrowhead into `from`
    std::int32_t net = 0;
    std::string_view from_port, to_port;  // tailport/headport of `from` and `to`
};

// Nets: the lines of one source's single-headed edges may share cells (a
// fan-out), or those into one target (a fan-in), whichever groups more;
// everything else, parallel edges and loops has a line of its own.
std::vector<EdgePlan> plan_edges(const LayoutGraph& graph, const Semantics& looks,
                                 std::vector<LineStyle>& net_style) {
    std::vector<EdgePlan> plans;
    const std::size_t n = graph.nodes.size();
    for (std::size_t e = 0; e < graph.edges.size(); ++e) {
        const Edge& edge = graph.edges[e];
        const EdgeLook& look = looks.edges[e];
        if (!look.visible || edge.tail >= n || edge.head >= n) continue;
        EdgePlan p;
        p.edge = e;
        p.reversed = look.arrow_tail && !look.arrow_head;
        p.from = p.reversed ? edge.head : edge.tail;
        p.to = p.reversed ? edge.tail : edge.head;
        p.arrow_to = p.reversed ? look.arrow_tail : look.arrow_head;
        p.arrow_from = p.reversed ? look.arrow_head : look.arrow_tail;
        const std::string_view tail_port = find_attr(edge.attrs, "tailport").value_or("");
        const std::string_view head_port = find_attr(edge.attrs, "headport").value_or("");
        p.from_port = p.reversed ? head_port : tail_port;
        p.to_port = p.reversed ? tail_port : head_port;
        plans.push_back(p);
    }
    auto shareable = [&](const EdgePlan& p) { return p.arrow_to && !p.arrow_from && p.from != p.to; };
    auto style_of = [&](const EdgePlan& p) { return static_cast<int>(looks.edges[p.edge].style); };
    std::vector<std::size_t> shared;
    for (std::size_t i = 0; i < plans.size(); ++i)
        if (shareable(plans[i])) shared.push_back(i);
    // The shareable plans in runs of equal keys: each plan's run, and each
    // run's size.
    struct Runs {
        std::vector<std::uint32_t> of;
        std::vector<std::uint32_t> size;
    };
    auto runs_by = [&](auto key) {
        std::vector<std::pair<decltype(key(0)), std::size_t>> by;
        by.reserve(shared.size());
        for (const std::size_t i : shared) by.emplace_back(key(i), i);
        std::sort(by.begin(), by.end());
        Runs runs{std::vector<std::uint32_t>(plans.size(), 0), {}};
        for (std::size_t k = 0; k < by.size(); ++k) {
            if (k == 0 || by[k - 1].first != by[k].first) runs.size.push_back(0);
            runs.of[by[k].second] = static_cast<std::uint32_t>(runs.size.size() - 1);
            ++runs.size.back();
        }
        return runs;
    };
    // Lines leaving or entering one node by different ports are apart.
    const Runs outs = runs_by([&](std::size_t i) {
        return std::tuple{plans[i].from, plans[i].from_port, style_of(plans[i])};
    });
    const Runs ins = runs_by([&](std::size_t i) {
        return std::tuple{plans[i].to, plans[i].to_port, style_of(plans[i])};
    });
    // A net groups by source or by target, whichever groups more; a second
    // line of one net between the same two nodes is a parallel edge.
    auto by_source = [&](std::size_t i) { return outs.size[outs.of[i]] >= ins.size[ins.of[i]]; };
    auto group_of = [&](std::size_t i) { return by_source(i) ? outs.of[i] : ins.of[i]; };
    const Runs same_ends = runs_by([&](std::size_t i) {
        return std::tuple{by_source(i), group_of(i), plans[i].from, plans[i].to};
    });
    std::vector<std::int32_t> out_net(outs.size.size(), -1), in_net(ins.size.size(), -1);
    std::vector<bool> ends_seen(same_ends.size.size(), false);
    for (std::size_t i = 0; i < plans.size(); ++i) {
        EdgePlan& p = plans[i];
        const auto style = looks.edges[p.edge].style;
        auto fresh = [&] {
            net_style.push_back(style);
            return static_cast<std::int32_t>(net_style.size() - 1);
        };
        if (!shareable(p)) {
            p.net = fresh();
            continue;
        }
        std::int32_t& net = by_source(i) ? out_net[outs.of[i]] : in_net[ins.of[i]];
        if (net < 0) net = fresh();
        p.net = net;
        if (ends_seen[same_ends.of[i]]) p.net = fresh();  // a parallel edge
        ends_seen[same_ends.of[i]] = true;
    }
    return plans;
}

// The sides a line leaves and enters by: those that face each other.
std::pair<Side, Side> sides_of(const EdgePlan& p, const Room& room) {
    const bool rows = room.ranks_are_rows;
    if (p.from == p.to) return rows ? std::pair{Side::Right, Side::Top} : std::pair{Side::Bottom, Side::Right};
    const std::int32_t a = room.rank[p.from], b = room.rank[p.to];
    if (a < b) return rows ? std::pair{Side::Bottom, Side::Top} : std::pair{Side::Right, Side::Left};
    if (a > b) return rows ? std::pair{Side::Top, Side::Bottom} : std::pair{Side::Left, Side::Right};
    const CellRect& f = room.boxes[p.from];
    const CellRect& t = room.boxes[p.to];
    if (rows) return f.col + f.width / 2 <= t.col + t.width / 2 ? std::pair{Side::Right, Side::Left}
                                                               : std::pair{Side::Left, Side::Right};
    return f.row + f.height / 2 <= t.row + t.height / 2 ? std::pair{Side::Bottom, Side::Top}
                                                       : std::pair{Side::Top, Side::Bottom};
}

// Graphviz's spline in cells, running from `from` to `to`.
std::vector<CellPoint> guide_of(const EdgePlan& p, const Room& room) {
    std::vector<CellPoint> out;
    for (const Point& q : room.lines[p.edge]) out.push_back(room.at(q));
    if (out.size() >= 2) {
        const CellRect& f = room.boxes[p.from];
        const double fr = static_cast<double>(f.row) + static_cast<double>(f.height) / 2;
        const double fc = static_cast<double>(f.col) + static_cast<double>(f.width) / 2;
        auto d = [&](const CellPoint& q) { return std::abs(q.row - fr) * 2 + std::abs(q.col - fc); };
        if (d(out.back()) < d(out.front())) std::reverse(out.begin(), out.end());
    }
    return out;
}

std::uint64_t centre_distance(const CellRect& a, const CellRect& b) {
    const auto ar = a.row * 2 + a.height, ac = a.col * 2 + a.width;
    const auto br = b.row * 2 + b.height, bc = b.col * 2 + b.width;
    return (ar > br ? ar - br : br - ar) + (ac > bc ? ac - bc : bc - ac);
}

// Where a node's label block starts in its box: its first row and left column.
GridPos label_origin(const CellRect& b, const TextBlock& label) {
    const auto inner = static_cast<std::int64_t>(b.width) - 4;
    const std::int64_t block = std::max<std::int64_t>(0, (inner - static_cast<std::int64_t>(label.width)) / 2);
    const std::int64_t top =
        (static_cast<std::int64_t>(b.height) - 2 - static_cast<std::int64_t>(label.lines.size())) / 2;
    return {static_cast<std::int64_t>(b.row) + 1 + std::max<std::int64_t>(top, 0),
            static_cast<std::int64_t>(b.col) + 2 + block};
}

// Where one end of a line attaches: the side of its box, and the cells
// beside that side the line may use (empty: any of them).
struct Attach {
    Side side = Side::Bottom;
    std::vector<GridPos> cells;
};

// A port ("field", "field:compass" or "compass") of a record field or of
// an HTML-like label's cell attaches to that part of the side (to the part
// of the side it faces, for a field inside the box); a compass point picks
// the side, and a corner the end of the side nearest it. Record lines never
// attach where a divider meets the border, as they would seem to go on.
Attach attach_of(const CellRect& box, const NodeLook& look, std::string_view port, Side natural) {
    // A borderless box with text: its lines end beside the text (below).
    // Most lines have no port, and a box with a border takes them anywhere
    // on the side that faces their way.
    const bool bare = (look.form == NodeForm::Plain || look.form == NodeForm::Underline) && !look.label.empty();
    if (port.empty() && !look.record && !bare) return Attach{natural, {}};
    const std::size_t colon = port.find(':');
    const std::string_view name = port.substr(0, colon);
    const std::string_view after = colon == std::string_view::npos ? std::string_view{} : port.substr(colon + 1);
    std::optional<CellRect> part;
    std::optional<RecordLayout> layout;
    Compass compass = Compass::None;
    if (look.record) {
        layout = layout_record(*look.record, box);
        const PortTarget t = resolve_port(*layout, port);
        if (t.field) part = t.field->box;
        compass = t.compass;
    } else {
        for (const HtmlPort& p : look.ports) {
            if (name.empty() || p.name != name) continue;
            const GridPos o = label_origin(box, look.label);
            part = CellRect{static_cast<std::uint64_t>(o.col) + p.col, static_cast<std::uint64_t>(o.row) + p.line,
                           std::max<std::uint64_t>(p.width, 1), std::max<std::uint64_t>(p.lines, 1)};
            break;
        }
        compass = compass_from_text(part ? after : name);
    }
    auto pick = [&](Side a, Side b) { return natural == a || natural == b ? natural : a; };
    Attach out;
    bool toward_end = false, corner = true;  // a corner: the half of the side toward its end
    switch (compass) {
    case Compass::N: out.side = Side::Top; corner = false; break;
    case Compass::S: out.side = Side::Bottom; corner = false; break;
    case Compass::E: out.side = Side::Right; corner = false; break;
    case Compass::W: out.side = Side::Left; corner = false; break;
    case Compass::NE: out.side = pick(Side::Top, Side::Right); toward_end = out.side == Side::Top; break;
    case Compass::SE: out.side = pick(Side::Bottom, Side::Right); toward_end = true; break;
    case Compass::SW: out.side = pick(Side::Bottom, Side::Left); toward_end = out.side == Side::Left; break;
    case Compass::NW: out.side = pick(Side::Top, Side::Left); toward_end = false; break;
    case Compass::None:
    case Compass::Center: out.side = natural; corner = false; break;
    }
    const std::vector<GridPos> all = side_cells(box, out.side);
    const bool along_cols = out.side == Side::Top || out.side == Side::Bottom;
    auto along = [&](GridPos p) { return along_cols ? p.col : p.row; };
    std::vector<GridPos> cells = all;
    if (layout) {
        const GridPos step = side_step(out.side);
        auto divider_end = [&](GridPos b) {
            for (const Divider& d : layout->dividers) {
                const auto r = static_cast<std::int64_t>(d.row), c = static_cast<std::int64_t>(d.col);
                const auto last = static_cast<std::int64_t>(d.length) - 1;
                if (b == GridPos{r, c} || b == (d.vertical ? GridPos{r + last, c} : GridPos{r, c + last})) return true;
            }
            return false;
        };
        std::erase_if(cells, [&](GridPos p) { return divider_end({p.row - step.row, p.col - step.col}); });
    }
    if (!part && bare) {
        // No border to meet: the line ends beside the text itself.
        const GridPos o = label_origin(box, look.label);
        part = CellRect{static_cast<std::uint64_t>(o.col), static_cast<std::uint64_t>(o.row), look.label.width,
                       look.label.height};
    }
    const std::vector<GridPos> whole = cells;
    if (part) {
        const auto lo = static_cast<std::int64_t>(along_cols ? part->col : part->row);
        const auto hi = lo + static_cast<std::int64_t>(along_cols ? part->width : part->height) - 1;
        std::erase_if(cells, [&](GridPos p) { return along(p) < lo || along(p) > hi; });
    }
    if (corner && cells.size() > 1) {
        const std::size_t half = (cells.size() + 1) / 2;
        if (toward_end) cells.erase(cells.begin(), cells.end() - static_cast<std::ptrdiff_t>(half));
        else cells.resize(half);
    }
    if (cells.empty()) cells = whole;
    if (cells.size() == all.size()) cells.clear();
    out.cells = std::move(cells);
    return out;
}

// ---------------------------------------------------------------- characters

constexpr std::array<char32_t, 16> kHeavy = {
    U' ', U'┃', U'┃', U'┃', U'━', U'┛', U'┓', U'┫',
    U'━', U'┗', U'┏', U'┣', U'━', U'┻', U'┳', U'╋'};

bool heavy(LineStyle s) { return s == LineStyle::Bold || s == LineStyle::Dashed; }

char32_t line_char(std::uint8_t flags, LineStyle style) {
    flags &= 0xF;
    const bool vertical = flags == kUp || flags == kDown || flags == (kUp | kDown);
    const bool horizontal = flags == kLeft || flags == kRight || flags == (kLeft | kRight);
    switch (style) {
    case LineStyle::Dashed:
        if (vertical) return U'╏';
        if (horizontal) return U'╍';
        return kHeavy[flags];
    case LineStyle::Dotted:
        if (vertical) return U'┊';
        if (horizontal) return U'┈';
        return junction(flags);
    case LineStyle::Bold:
        return kHeavy[flags];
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

char32_t arrow_char(Side into) {
    switch (into) {  // the side of the box the arrow points at
    case Side::Top: return U'▼';
    case Side::Bottom: return U'▲';
    case Side::Left: return U'▶';
    case Side::Right: return U'◀';
    }
    return U'▼';
}

void put(CharGrid& grid, std::int64_t r, std::int64_t c, char32_t ch, ColorIndex color = 0) {
    if (r < 0 || c < 0) return;
    grid.set(static_cast<std::uint64_t>(r), static_cast<std::uint64_t>(c), Cell::solid(ch).with_color(color));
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
        put(grid, r0, c, U'╌', k);
        put(grid, r1, c, U'╌', k);
    }
    for (std::int64_t r = r0 + 1; r < r1; ++r) {
        put(grid, r, c0, U'╎', k);
        put(grid, r, c1, U'╎', k);
    }
    put(grid, r0, c0, U'┌', k);
    put(grid, r0, c1, U'┐', k);
    put(grid, r1, c0, U'└', k);
    put(grid, r1, c1, U'┘', k);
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
                     static_cast<std::int64_t>(f.line_col(text_cells(line.text), line.justify)), line.text,
                     colors.text);
        }
    }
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

// A cluster's label as its frame shows it: " label " in the top edge
// between the corners, trimmed when the frame is narrower than that.
std::string frame_label(const Room& room, std::size_t c, const Semantics& looks, TrimStrategy trim) {
    const auto& f = room.frames[c];
    const std::string& label = looks.clusters[c].label;
    if (!f || label.empty() || f->width < 5) return {};
    if (text_cells(label) + 4 <= f->width) return label;
    return trim_to_width(label, static_cast<std::size_t>(f->width - 4), trim);
}

std::uint64_t frame_label_cells(const Room& room, std::size_t c, const Semantics& looks, TrimStrategy trim) {
    return text_cells(frame_label(room, c, looks, trim));
}

std::pair<Attach, Attach> attach_ends(const EdgePlan& p, const Room& room, const Semantics& looks) {
    const auto [exit, entry] = sides_of(p, room);
    return {attach_of(room.boxes[p.from], looks.nodes[p.from], p.from_port, exit),
            attach_of(room.boxes[p.to], looks.nodes[p.to], p.to_port, entry)};
}

std::pair<Side, Side> attach_sides(const EdgePlan& p, const Room& room, const Semantics& looks) {
    if (p.from_port.empty() && p.to_port.empty()) return sides_of(p, room);
    const auto [a, b] = attach_ends(p, room, looks);
    return {a.side, b.side};
}

// Boxes grow along a side until every net attached there has a cell of its
// own with a blank between neighbours. Returns whether any box grew.
bool grow_boxes(std::span<const EdgePlan> plans, const Room& room, Semantics& looks) {
    // (node, side, net), each once, sorted so that the nets of one side are together
    std::vector<std::tuple<std::size_t, int, std::int32_t>> attached;
    attached.reserve(2 * plans.size());
    for (const EdgePlan& p : plans) {
        const auto [exit, entry] = attach_sides(p, room, looks);
        attached.emplace_back(p.from, static_cast<int>(exit), p.net);
        attached.emplace_back(p.to, static_cast<int>(entry), p.net);
    }
    std::sort(attached.begin(), attached.end());
    attached.erase(std::unique(attached.begin(), attached.end()), attached.end());
    bool grew = false;
    for (std::size_t i = 0; i < attached.size();) {
        const auto [node, side, net] = attached[i];
        std::size_t j = i + 1;
        while (j < attached.size() && std::get<0>(attached[j]) == node && std::get<1>(attached[j]) == side) ++j;
        const std::uint64_t k = j - i;
        i = j;
        NodeLook& look = looks.nodes[node];
        const bool across = side == static_cast<int>(Side::Left) || side == static_cast<int>(Side::Right);
        std::uint64_t& size = across ? look.box_height : look.box_width;
        const std::uint64_t need = 2 * k + 1;
        if (size < need) {
            size = need;
            grew = true;
        }
    }
    return grew;
}

}  // namespace

namespace {

// Everything placed before painting.
struct Work {
    Semantics looks;
    std::vector<LineStyle> net_style;
    std::vector<EdgePlan> plans;
    Room room;
    std::optional<Router> router;
    std::vector<std::optional<Route>> routes;
    std::vector<std::pair<Side, Side>> sides;
};

std::expected<Work, RenderError> place(const LayoutGraph& graph, const RenderOptions& options) {
    Work w;
    w.looks = read_semantics(graph, options.max_label, options.trim);
    w.plans = plan_edges(graph, w.looks, w.net_style);
    const auto& plans = w.plans;
    Room& room = w.room;
    auto& router = w.router;
    auto& routes = w.routes;
    auto& sides = w.sides;
    routes.resize(plans.size());
    sides.resize(plans.size());
    std::vector<std::vector<CellPoint>> guides(plans.size());
    std::vector<std::pair<Attach, Attach>> ends(plans.size());
    std::vector<std::size_t> order(plans.size());
    // Routing in a fixed order, short lines first, loops last; when some line
    // finds no room, every gap is widened and all are routed again.
    constexpr std::array<std::uint64_t, 3> kExtra = {0, 2, 6};
    for (std::size_t attempt = 0; attempt < kExtra.size(); ++attempt) {
        if (attempt == 0)
            room = make_room(graph, w.looks, 0, [&](const Room& first) { return grow_boxes(plans, first, w.looks); });
        else
            room = make_room(graph, w.looks, kExtra[attempt]);
        if (static_cast<double>(room.width) * static_cast<double>(room.height) > 4e8) {
            return std::unexpected(InternalFailure{
                InternalFailure::Kind::Limit,
                "canvas of " + std::to_string(room.width) + " x " + std::to_string(room.height) +
                    " cells is too large to draw"});
        }
        router.emplace(room.width, room.height);
        for (std::size_t i = 0; i < graph.nodes.size(); ++i) router->add_box(room.boxes[i]);
        for (std::size_t c = 0; c < room.frames.size(); ++c)
            if (room.frames[c]) router->add_frame(*room.frames[c], frame_label_cells(room, c, w.looks, options.trim));
        std::vector<std::uint64_t> key(plans.size());
        for (std::size_t i = 0; i < plans.size(); ++i) {
            ends[i] = attach_ends(plans[i], room, w.looks);
            sides[i] = {ends[i].first.side, ends[i].second.side};
            guides[i] = guide_of(plans[i], room);
            order[i] = i;
            key[i] = centre_distance(room.boxes[plans[i].from], room.boxes[plans[i].to]);
        }
        std::stable_sort(order.begin(), order.end(), [&](std::size_t l, std::size_t r) {
            const bool ll = plans[l].from == plans[l].to, rl = plans[r].from == plans[r].to;
            if (ll != rl) return rl;
            return key[l] < key[r];
        });
        std::size_t failed = 0;
        for (std::size_t i : order) {
            const EdgePlan& p = plans[i];
            // The guide is lent to the job and taken back.
            RouteJob job{p.from, p.to, sides[i].first, sides[i].second, p.net, std::move(guides[i]),
                         ends[i].first.cells, ends[i].second.cells};
            routes[i] = router->route(job, room.boxes, false);
            if (!routes[i] && (!job.from_cells.empty() || !job.to_cells.empty())) {
                // A port too crowded to take one more line: elsewhere on its side.
                job.from_cells.clear();
                job.to_cells.clear();
                routes[i] = router->route(job, room.boxes, false);
            }
            guides[i] = std::move(job.guide);
            if (!routes[i]) ++failed;
        }
        if (failed == 0 || attempt + 1 == kExtra.size()) break;
    }
    // The last resort: overlapping other lines, then any sides.
    for (std::size_t i : order) {
        if (routes[i]) continue;
        const EdgePlan& p = plans[i];
        RouteJob job{p.from, p.to, sides[i].first, sides[i].second, p.net, guides[i],
                     ends[i].first.cells, ends[i].second.cells};
        routes[i] = router->route(job, room.boxes, true);
        job.from_cells.clear();  // then anywhere on any side
        job.to_cells.clear();
        if (!routes[i]) routes[i] = router->route(job, room.boxes, true);
        constexpr std::array<Side, 4> kSides = {Side::Bottom, Side::Top, Side::Right, Side::Left};
        for (std::size_t k = 0; k < 16 && !routes[i]; ++k) {
            job.from_side = kSides[k / 4];
            job.to_side = kSides[k % 4];
            routes[i] = router->route(job, room.boxes, true);
            if (routes[i]) sides[i] = {job.from_side, job.to_side};
        }
    }
    return w;
}

// The graph's label in rows of its own above or below the drawing, a blank
// row between, set under the drawing's columns as labeljust asks.
std::string with_graph_label(const CharGrid& drawing, GraphLabel label, std::string_view color,
                             std::optional<std::uint64_t> max_width) {
    std::string body = drawing.render();
    if (label.text.empty()) return body;
    if (max_width && label.text.width > *max_width) {
        label.text.width = 0;
        for (std::string& line : label.text.lines) {
            line = trim_to_width(line, static_cast<std::size_t>(*max_width), TrimStrategy::Smart);
            label.text.width = std::max(label.text.width, text_cells(line));
        }
    }
    std::uint64_t lo = drawing.width(), hi = 0;
    for (std::uint64_t r = 0; r < drawing.height(); ++r)
        for (std::uint64_t c = 0; c < drawing.width(); ++c)
            if (drawing.get(r, c).kind() != CellKind::Empty) {
                lo = std::min(lo, c);
                hi = std::max(hi, c);
            }
    if (lo > hi) lo = hi = 0;
    const std::uint64_t span = hi - lo + 1, w = label.text.width;
    std::uint64_t left = lo;
    if (w < span) left += label.justify == Justify::Left ? 0 : label.justify == Justify::Right ? span - w : (span - w) / 2;
    else left = lo > (w - span) / 2 ? lo - (w - span) / 2 : 0;
    auto grid = CharGrid::create(std::max(drawing.width(), left + w), label.text.height);
    if (!grid) return body;
    const ColorIndex k = grid->color_index(color);
    for (std::size_t i = 0; i < label.text.lines.size(); ++i)
        put_text(*grid, static_cast<std::int64_t>(i), static_cast<std::int64_t>(left) + line_offset(label.text, i),
                 label.text.lines[i], k);
    std::string text = grid->render();
    // the drawing's blank rows above its top are not kept between the two
    std::size_t skip = 0;
    while (skip < body.size()) {
        const std::size_t nl = body.find('\n', skip);
        if (nl == std::string::npos || body.find_first_not_of(' ', skip) < nl) break;
        skip = nl + 1;
    }
    body.erase(0, skip);
    return label.top ? text + "\n" + body : body + "\n" + text;
}

std::expected<CharGrid, RenderError> paint(const LayoutGraph& graph, const Work& w,
                                           const RenderOptions& options) {
    const Room& room = w.room;
    const Router& router = *w.router;
    const auto& plans = w.plans;
    const auto& routes = w.routes;
    const auto& looks = w.looks;
    auto grid = CharGrid::create(room.width, room.height);
    if (!grid) return std::unexpected(std::move(grid.error()));
    // Colours, when asked for: the escape sequence in the palette of the
    // first of `keys` an object has.
    auto color = [&](const Attrs& attrs, std::initializer_list<std::string_view> keys) -> ColorIndex {
        if (!options.color) return 0;
        for (const std::string_view key : keys)
            if (const auto value = find_attr(attrs, key)) return grid->color_index(color_start(*value, options.palette));
        return 0;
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
    for (std::size_t i = 0; i < plans.size(); ++i) {
        if (!routes[i]) continue;
        for (const GridPos& c : routes[i]->cells) {
            const Router::LineCell at = router.line_at(c.row, c.col);
            if (at.frame || at.net < 0) continue;
            const LineStyle style = w.net_style[static_cast<std::size_t>(at.net)];
            put(*grid, c.row, c.col,
                at.crossing >= 0 ? crossing_char(at.flags, style, w.net_style[static_cast<std::size_t>(at.crossing)])
                                 : line_char(at.flags, style),
                edge_color[i]);
        }
    }
    for (std::size_t i = 0; i < plans.size(); ++i) {
        if (!routes[i] || routes[i]->cells.empty()) continue;
        const auto& cells = routes[i]->cells;
        const LineStyle style = looks.edges[plans[i].edge].style;
        // Where a box has no border, the line goes on through the blank
        // border cell to the text's margin, and its arrowhead with it.
        auto end = [&](GridPos at, std::size_t node, Side side, bool arrow) {
            const NodeForm form = looks.nodes[node].form;
            const bool bare = looks.nodes[node].visible &&
                              (form == NodeForm::Plain || (form == NodeForm::Underline && side != Side::Bottom));
            const GridPos step = side_step(side);
            const GridPos in{at.row - step.row, at.col - step.col};
            const bool open = bare && in.row >= 0 && in.col >= 0 &&
                              grid->get(static_cast<std::uint64_t>(in.row), static_cast<std::uint64_t>(in.col)).ch() == U' ';
            if (open) {
                const bool vertical = side == Side::Top || side == Side::Bottom;
                put(*grid, in.row, in.col, line_char(vertical ? (kUp | kDown) : (kLeft | kRight), style), edge_color[i]);
                if (arrow) put(*grid, in.row, in.col, arrow_char(side), edge_color[i]);
            }
            if (arrow && !open) put(*grid, at.row, at.col, arrow_char(side), edge_color[i]);
        };
        end(cells.back(), plans[i].to, w.sides[i].second, plans[i].arrow_to);
        end(cells.front(), plans[i].from, w.sides[i].first, plans[i].arrow_from);
    }

    // Labels last, on what is still blank.
    std::vector<LabelJob> jobs;
    // A labelled edge's line from its tail end: as routed, or reversed once.
    std::vector<std::vector<GridPos>> reversed(plans.size());
    auto line_of = [&](std::size_t i) -> std::span<const GridPos> {
        if (!routes[i]) return {};
        if (!plans[i].reversed) return routes[i]->cells;
        if (reversed[i].empty()) reversed[i].assign(routes[i]->cells.rbegin(), routes[i]->cells.rend());
        return reversed[i];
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
        if (!look.label.empty())
            jobs.push_back({&look.label, anchor(edge.label_pos), line_of(i), LabelEnd::Whole, k});
    }
    for (std::size_t i = 0; i < plans.size(); ++i) {
        const Edge& edge = graph.edges[plans[i].edge];
        const EdgeLook& look = looks.edges[plans[i].edge];
        const ColorIndex k = color(edge.attrs, {"fontcolor"});
        if (!look.head_label.empty())
            jobs.push_back({&look.head_label, anchor(point(edge.attrs, "head_lp")), line_of(i), LabelEnd::Head, k});
        if (!look.tail_label.empty())
            jobs.push_back({&look.tail_label, anchor(point(edge.attrs, "tail_lp")), line_of(i), LabelEnd::Tail, k});
        if (!look.xlabel.empty())
            jobs.push_back({&look.xlabel, anchor(point(edge.attrs, "xlp")), line_of(i), LabelEnd::Whole, k});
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

// The part of the canvas that shows the drawing: from its first visible row,
// and from one blank column before its first visible column (the room kept
// around the drawing for lines is not needed there).
std::optional<CellRect> drawing_block(const CharGrid& grid) {
    auto block = grid.extent();
    if (!block) return std::nullopt;
    if (block->col > 0) {
        --block->col;
        ++block->width;
    }
    return block;
}

// A drawing wider than max_width is drawn again with node and edge labels
// shortened, to the longest that lets the room fit (as far as room alone
// tells: routing may still widen a gap), but never below kMinLabel cells.
constexpr std::uint64_t kMinLabel = 8;

std::uint64_t widest_box(const Room& room, const Semantics& looks) {
    std::uint64_t widest = 0;
    for (std::size_t i = 0; i < room.boxes.size(); ++i)
        if (looks.nodes[i].visible) widest = std::max(widest, room.boxes[i].width);
    return widest;
}

// The canvas columns the room takes with labels shortened to max_label,
// before any line is routed.
std::uint64_t planned_width(const LayoutGraph& graph, std::uint64_t max_label, TrimStrategy trim) {
    Semantics looks = read_semantics(graph, max_label, trim);
    std::vector<LineStyle> styles;
    const auto plans = plan_edges(graph, looks, styles);
    const Room room = make_room(graph, looks, 0, [&](const Room& first) { return grow_boxes(plans, first, looks); });
    return room.width;
}

// The longest label limit whose room fits in `columns`, or kMinLabel.
std::uint64_t fitting_label(const LayoutGraph& graph, TrimStrategy trim, std::uint64_t longest,
                            std::uint64_t columns) {
    std::uint64_t lo = kMinLabel, hi = longest;  // hi does not fit
    if (planned_width(graph, lo, trim) > columns) return lo;
    while (hi - lo > 1) {
        const std::uint64_t mid = lo + (hi - lo) / 2;
        (planned_width(graph, mid, trim) <= columns ? lo : hi) = mid;
    }
    return lo;
}

CutReport cut_report(const Work& w, const CellRect& block, std::uint64_t drawn_width) {
    CutReport report{block.width, drawn_width, 0, 0};
    if (drawn_width >= block.width) return report;
    for (std::size_t i = 0; i < w.room.boxes.size(); ++i) {
        if (!w.looks.nodes[i].visible) continue;
        const CellRect& r = w.room.boxes[i];
        if (r.col < block.col) continue;
        const std::uint64_t col = r.col - block.col;
        if (col >= drawn_width)
            ++report.hidden_nodes;
        else if (r.width > drawn_width - col)
            ++report.cut_nodes;
    }
    return report;
}

std::expected<Rendered, RenderError> draw_fitted(const LayoutGraph& graph, const RenderOptions& options) {
    auto w = place(graph, options);
    if (!w) return std::unexpected(std::move(w.error()));
    auto grid = paint(graph, *w, options);
    if (!grid) return std::unexpected(std::move(grid.error()));
    auto block = drawing_block(*grid);
    if (!block) return Rendered{"\n", {}};
    const auto max_width = usable_max_width(options);
    if (max_width && block->width > *max_width) {
        const std::uint64_t longest =
            std::min(options.max_label.value_or(UINT64_MAX), widest_box(w->room, w->looks));
        if (longest > kMinLabel) {
            const std::uint64_t margin = w->room.width - block->width;
            RenderOptions fit = options;
            fit.max_label = fitting_label(graph, options.trim, longest, *max_width + margin);
            auto w2 = place(graph, fit);
            if (!w2) return std::unexpected(std::move(w2.error()));
            auto grid2 = paint(graph, *w2, fit);
            if (!grid2) return std::unexpected(std::move(grid2.error()));
            const auto block2 = drawing_block(*grid2);
            if (block2 && block2->width < block->width) {
                w = std::move(w2);
                grid = std::move(grid2);
                block = block2;
            }
        }
    }
    const std::uint64_t drawn_width = max_width ? std::min(block->width, *max_width) : block->width;
    const CutReport cut = cut_report(*w, *block, drawn_width);
    block->width = drawn_width;
    grid->crop(*block);
    const auto fontcolor = find_attr(graph.attrs, "fontcolor");
    const std::string label_color = options.color && fontcolor ? color_start(*fontcolor, options.palette) : "";
    return Rendered{with_graph_label(*grid, w->looks.graph_label, label_color, max_width), cut};
}

}  // namespace

std::expected<FaithfulScene, RenderError> faithful_scene(const LayoutGraph& graph,
                                                         const RenderOptions& options) {
    try {
        auto w = place(graph, options);
        if (!w) return std::unexpected(std::move(w.error()));
        FaithfulScene scene;
        scene.width = w->room.width;
        scene.height = w->room.height;
        scene.boxes = w->room.boxes;
        for (const NodeLook& n : w->looks.nodes) scene.drawn.push_back(n.visible);
        for (const auto& f : w->room.frames)
            if (f) scene.frames.push_back(*f);
        for (std::size_t i = 0; i < w->plans.size(); ++i) {
            const EdgePlan& p = w->plans[i];
            FaithfulLine line{p.edge, p.from, p.to, p.net, w->sides[i].first, w->sides[i].second, {}};
            if (w->routes[i]) line.cells = w->routes[i]->cells;
            scene.lines.push_back(std::move(line));
        }
        return scene;
    } catch (const std::bad_alloc&) {
        return std::unexpected(InternalFailure{InternalFailure::Kind::OutOfMemory,
                                               "out of memory while drawing"});
    }
}

std::expected<Rendered, RenderError> draw_faithful(const LayoutGraph& graph,
                                                      const RenderOptions& options) {
    try {
        return draw_fitted(graph, options);
    } catch (const std::bad_alloc&) {
        return std::unexpected(InternalFailure{InternalFailure::Kind::OutOfMemory,
                                               "out of memory while drawing"});
    }
}

}  // namespace kresto
