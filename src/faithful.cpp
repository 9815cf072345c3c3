#include "faithful.h"

#include <algorithm>
#include <array>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <tuple>

#include "grid.h"
#include "label_places.h"
#include "room.h"
#include "routes.h"
#include "semantics.h"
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
        plans.push_back(p);
    }
    auto shareable = [&](const EdgePlan& p) { return p.arrow_to && !p.arrow_from && p.from != p.to; };
    auto style_of = [&](const EdgePlan& p) { return static_cast<int>(looks.edges[p.edge].style); };
    std::map<std::pair<std::size_t, int>, int> out_count, in_count;
    for (const EdgePlan& p : plans) {
        if (!shareable(p)) continue;
        ++out_count[{p.from, style_of(p)}];
        ++in_count[{p.to, style_of(p)}];
    }
    std::map<std::tuple<int, std::size_t, int>, std::int32_t> nets;
    std::set<std::tuple<std::int32_t, std::size_t, std::size_t>> pairs;
    for (EdgePlan& p : plans) {
        const auto style = looks.edges[p.edge].style;
        auto fresh = [&] {
            net_style.push_back(style);
            return static_cast<std::int32_t>(net_style.size() - 1);
        };
        if (!shareable(p)) {
            p.net = fresh();
            continue;
        }
        const int s = style_of(p);
        const bool by_source = out_count[{p.from, s}] >= in_count[{p.to, s}];
        const auto key = std::make_tuple(by_source ? 0 : 1, by_source ? p.from : p.to, s);
        const auto found = nets.find(key);
        p.net = found != nets.end() ? found->second : (nets[key] = fresh());
        if (!pairs.insert({p.net, p.from, p.to}).second) p.net = fresh();  // a parallel edge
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
std::vector<CellPoint> guide_of(const EdgePlan& p, const LayoutGraph& graph, const Room& room) {
    std::vector<CellPoint> out;
    for (const Point& q : spline_polyline(graph.edges[p.edge])) out.push_back(room.at(q));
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

void put(CharGrid& grid, std::int64_t r, std::int64_t c, char32_t ch) {
    if (r < 0 || c < 0) return;
    grid.set(static_cast<std::uint64_t>(r), static_cast<std::uint64_t>(c), Cell::solid(ch));
}

void draw_text(CharGrid& grid, std::int64_t r, std::int64_t c, std::string_view text) {
    put_text(grid, r, c, text);
}

void draw_frame(CharGrid& grid, const CellRect& f, std::string_view label) {
    const auto r0 = static_cast<std::int64_t>(f.row), c0 = static_cast<std::int64_t>(f.col);
    const std::int64_t r1 = r0 + static_cast<std::int64_t>(f.height) - 1;
    const std::int64_t c1 = c0 + static_cast<std::int64_t>(f.width) - 1;
    for (std::int64_t c = c0 + 1; c < c1; ++c) {
        put(grid, r0, c, U'╌');
        put(grid, r1, c, U'╌');
    }
    for (std::int64_t r = r0 + 1; r < r1; ++r) {
        put(grid, r, c0, U'╎');
        put(grid, r, c1, U'╎');
    }
    put(grid, r0, c0, U'┌');
    put(grid, r0, c1, U'┐');
    put(grid, r1, c0, U'└');
    put(grid, r1, c1, U'┘');
    if (!label.empty()) {
        put(grid, r0, c0 + 1, U' ');
        const std::int64_t end = put_text(grid, r0, c0 + 2, label);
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

void draw_record(CharGrid& grid, const CellRect& b, const RecordField& root) {
    const RecordLayout layout = layout_record(root, CellBox{b.col, b.row, b.width, b.height});
    for (const Divider& d : layout.dividers) {
        const auto r = static_cast<std::int64_t>(d.row), c = static_cast<std::int64_t>(d.col);
        const auto n = static_cast<std::int64_t>(d.length);
        for (std::int64_t k = 0; k < n; ++k) {
            char32_t ch = d.vertical ? U'│' : U'─';
            if (k == 0) ch = divider_end(d.vertical, true);
            if (k == n - 1) ch = divider_end(d.vertical, false);
            const std::int64_t rr = d.vertical ? r + k : r, cc = d.vertical ? c : c + k;
            put(grid, rr, cc, ch);
        }
    }
    for (const FieldCell& f : layout.fields) {
        for (std::size_t k = 0; k < f.field->lines.size(); ++k) {
            const TextLine& line = f.field->lines[k];
            put_text(grid, static_cast<std::int64_t>(f.line_row(k)),
                     static_cast<std::int64_t>(f.line_col(text_cells(line.text), line.justify)), line.text);
        }
    }
}

void draw_box(CharGrid& grid, const CellRect& b, const NodeLook& look) {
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
            put(grid, r, c, ch);
        }
    }
    if (look.record) {
        draw_record(grid, b, *look.record);
        return;
    }
    if (look.form == NodeForm::Point) {  // a mark in a small ring, so lines still meet it
        put(grid, (r0 + r1) / 2, (c0 + c1) / 2, U'●');
        return;
    }
    const TextBlock& label = look.label;
    const std::int64_t inner = static_cast<std::int64_t>(b.width) - 4;
    const std::int64_t block = std::max<std::int64_t>(0, (inner - static_cast<std::int64_t>(label.width)) / 2);
    const std::int64_t top =
        (static_cast<std::int64_t>(b.height) - 2 - static_cast<std::int64_t>(label.lines.size())) / 2;
    for (std::size_t k = 0; k < label.lines.size(); ++k)
        draw_text(grid, r0 + 1 + std::max<std::int64_t>(top, 0) + static_cast<std::int64_t>(k),
                  c0 + 2 + block + line_offset(label, k), label.lines[k]);
}

std::uint64_t frame_label_cells(const Room& room, std::size_t c, const Semantics& looks) {
    const auto& f = room.frames[c];
    const std::uint64_t len = text_cells(looks.clusters[c].label);
    if (!f || len == 0 || len + 4 > f->width) return 0;
    return len;
}

// Boxes grow along a side until every net attached there has a cell of its
// own with a blank between neighbours. Returns whether any box grew.
bool grow_boxes(std::span<const EdgePlan> plans, const Room& room, Semantics& looks) {
    std::set<std::tuple<std::size_t, int, std::int32_t>> attached;
    for (const EdgePlan& p : plans) {
        const auto [exit, entry] = sides_of(p, room);
        attached.insert({p.from, static_cast<int>(exit), p.net});
        attached.insert({p.to, static_cast<int>(entry), p.net});
    }
    std::map<std::pair<std::size_t, int>, std::uint64_t> count;
    for (const auto& [node, side, net] : attached) ++count[{node, side}];
    bool grew = false;
    for (const auto& [key, k] : count) {
        NodeLook& look = looks.nodes[key.first];
        const bool across = key.second == static_cast<int>(Side::Left) || key.second == static_cast<int>(Side::Right);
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
    std::vector<std::size_t> order(plans.size());
    // Routing in a fixed order, short lines first, loops last; when some line
    // finds no room, every gap is widened and all are routed again.
    constexpr std::array<std::uint64_t, 3> kExtra = {0, 2, 6};
    for (std::size_t attempt = 0; attempt < kExtra.size(); ++attempt) {
        room = make_room(graph, w.looks, kExtra[attempt]);
        if (attempt == 0 && grow_boxes(plans, room, w.looks)) room = make_room(graph, w.looks, 0);
        if (static_cast<double>(room.width) * static_cast<double>(room.height) > 4e8) {
            return std::unexpected(InternalFailure{
                InternalFailure::Kind::Limit,
                "canvas of " + std::to_string(room.width) + " x " + std::to_string(room.height) +
                    " cells is too large to draw"});
        }
        router.emplace(room.width, room.height);
        for (std::size_t i = 0; i < graph.nodes.size(); ++i) router->add_box(room.boxes[i]);
        for (std::size_t c = 0; c < room.frames.size(); ++c)
            if (room.frames[c]) router->add_frame(*room.frames[c], frame_label_cells(room, c, w.looks));
        std::vector<std::uint64_t> key(plans.size());
        for (std::size_t i = 0; i < plans.size(); ++i) {
            sides[i] = sides_of(plans[i], room);
            guides[i] = guide_of(plans[i], graph, room);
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
            RouteJob job{p.from, p.to, sides[i].first, sides[i].second, p.net, guides[i]};
            routes[i] = router->route(job, room.boxes, false);
            if (!routes[i]) ++failed;
        }
        if (failed == 0 || attempt + 1 == kExtra.size()) break;
    }
    // The last resort: overlapping other lines, then any sides.
    for (std::size_t i : order) {
        if (routes[i]) continue;
        const EdgePlan& p = plans[i];
        RouteJob job{p.from, p.to, sides[i].first, sides[i].second, p.net, guides[i]};
        routes[i] = router->route(job, room.boxes, true);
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

std::expected<CharGrid, RenderError> paint(const LayoutGraph& graph, const Work& w) {
    const Room& room = w.room;
    const Router& router = *w.router;
    const auto& plans = w.plans;
    const auto& routes = w.routes;
    const auto& looks = w.looks;
    auto grid = CharGrid::create(room.width, room.height);
    if (!grid) return std::unexpected(std::move(grid.error()));
    const auto& clusters = framed_clusters(graph);
    for (std::size_t c = 0; c < clusters.size() && c < room.frames.size(); ++c) {
        if (!room.frames[c]) continue;
        const bool labelled = frame_label_cells(room, c, looks) > 0;
        draw_frame(*grid, *room.frames[c], labelled ? std::string_view(looks.clusters[c].label) : "");
    }
    for (std::size_t i = 0; i < graph.nodes.size(); ++i)
        if (looks.nodes[i].visible) draw_box(*grid, room.boxes[i], looks.nodes[i]);
    for (std::size_t i = 0; i < plans.size(); ++i) {
        if (!routes[i]) continue;
        for (const GridPos& c : routes[i]->cells) {
            if (router.is_frame(c.row, c.col)) continue;
            const std::int32_t net = router.net_at(c.row, c.col);
            if (net < 0) continue;
            const std::int32_t cross = router.crossing_at(c.row, c.col);
            const std::uint8_t flags = router.flags_at(c.row, c.col);
            const LineStyle style = w.net_style[static_cast<std::size_t>(net)];
            put(*grid, c.row, c.col,
                cross >= 0 ? crossing_char(flags, style, w.net_style[static_cast<std::size_t>(cross)])
                           : line_char(flags, style));
        }
    }
    for (std::size_t i = 0; i < plans.size(); ++i) {
        if (!routes[i] || routes[i]->cells.empty()) continue;
        const auto& cells = routes[i]->cells;
        if (plans[i].arrow_to) put(*grid, cells.back().row, cells.back().col, arrow_char(w.sides[i].second));
        if (plans[i].arrow_from)
            put(*grid, cells.front().row, cells.front().col, arrow_char(w.sides[i].first));
    }

    // Labels last, on what is still blank.
    std::vector<LabelJob> jobs;
    std::vector<std::vector<GridPos>> lines(plans.size());
    for (std::size_t i = 0; i < plans.size(); ++i) {
        if (routes[i]) lines[i] = routes[i]->cells;
        if (plans[i].reversed) std::reverse(lines[i].begin(), lines[i].end());
    }
    auto anchor = [&](std::optional<Point> p) -> std::optional<CellPoint> {
        if (!p) return std::nullopt;
        return room.at(*p);
    };
    for (std::size_t i = 0; i < plans.size(); ++i) {
        const Edge& edge = graph.edges[plans[i].edge];
        const EdgeLook& look = looks.edges[plans[i].edge];
        if (!look.label.empty()) jobs.push_back({&look.label, anchor(edge.label_pos), lines[i], LabelEnd::Whole});
    }
    for (std::size_t i = 0; i < plans.size(); ++i) {
        const Edge& edge = graph.edges[plans[i].edge];
        const EdgeLook& look = looks.edges[plans[i].edge];
        auto lp = [&](std::string_view key) -> std::optional<Point> {
            const auto v = find_attr(edge.attrs, key);
            return v ? parse_point(*v) : std::nullopt;
        };
        if (!look.head_label.empty())
            jobs.push_back({&look.head_label, anchor(lp("head_lp")), lines[i], LabelEnd::Head});
        if (!look.tail_label.empty())
            jobs.push_back({&look.tail_label, anchor(lp("tail_lp")), lines[i], LabelEnd::Tail});
    }
    place_labels(*grid, jobs);
    return std::move(*grid);
}

// The part of the canvas that shows the drawing: from its first visible row,
// and from one blank column before its first visible column (the room kept
// around the drawing for lines is not needed there).
std::optional<GridBlock> drawing_block(const CharGrid& grid) {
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
    Room room = make_room(graph, looks, 0);
    if (grow_boxes(plans, room, looks)) room = make_room(graph, looks, 0);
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

CutReport cut_report(const Work& w, const GridBlock& block, std::uint64_t drawn_width) {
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

std::expected<std::string, RenderError> draw_fitted(const LayoutGraph& graph, const RenderOptions& options) {
    auto w = place(graph, options);
    if (!w) return std::unexpected(std::move(w.error()));
    auto grid = paint(graph, *w);
    if (!grid) return std::unexpected(std::move(grid.error()));
    auto block = drawing_block(*grid);
    if (!block) return std::string("\n");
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
            auto grid2 = paint(graph, *w2);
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
    if (options.cut_report) *options.cut_report = cut_report(*w, *block, drawn_width);
    block->width = drawn_width;
    auto picture = grid->window(*block);
    if (!picture) return std::unexpected(std::move(picture.error()));
    return picture->render();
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

std::expected<std::string, RenderError> draw_faithful(const LayoutGraph& graph,
                                                      const RenderOptions& options) {
    try {
        return draw_fitted(graph, options);
    } catch (const std::bad_alloc&) {
        return std::unexpected(InternalFailure{InternalFailure::Kind::OutOfMemory,
                                               "out of memory while drawing"});
    }
}

}  // namespace kresto
