#include "faithful.h"

#include <algorithm>
#include <array>
#include <map>
#include <new>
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
    for (std::size_t i = 0; i < text.size(); ++c) put(grid, r, c, next_utf8(text, i));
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
        draw_text(grid, r0, c0 + 2, label);
        put(grid, r0, c0 + 2 + static_cast<std::int64_t>(char_count(label)), U' ');
    }
}

void draw_box(CharGrid& grid, const CellRect& b, const TextBlock& label) {
    const auto r0 = static_cast<std::int64_t>(b.row), c0 = static_cast<std::int64_t>(b.col);
    const std::int64_t r1 = r0 + static_cast<std::int64_t>(b.height) - 1;
    const std::int64_t c1 = c0 + static_cast<std::int64_t>(b.width) - 1;
    for (std::int64_t r = r0; r <= r1; ++r) {
        for (std::int64_t c = c0; c <= c1; ++c) {
            const bool top = r == r0, bottom = r == r1, left = c == c0, right = c == c1;
            char32_t ch = U' ';
            if (top || bottom) ch = left ? (top ? U'┌' : U'└') : right ? (top ? U'┐' : U'┘') : U'─';
            else if (left || right) ch = U'│';
            put(grid, r, c, ch);
        }
    }
    const std::int64_t inner = static_cast<std::int64_t>(b.width) - 4;
    for (std::size_t k = 0; k < label.lines.size(); ++k) {
        const std::string& line = label.lines[k];
        const std::int64_t pad = std::max<std::int64_t>(0, (inner - static_cast<std::int64_t>(char_count(line))) / 2);
        const std::int64_t top = (static_cast<std::int64_t>(b.height) - 2 - static_cast<std::int64_t>(label.lines.size())) / 2;
        draw_text(grid, r0 + 1 + std::max<std::int64_t>(top, 0) + static_cast<std::int64_t>(k), c0 + 2 + pad, line);
    }
}

std::uint64_t frame_label_cells(const Room& room, std::size_t c, const Semantics& looks) {
    const auto& f = room.frames[c];
    const std::uint64_t len = char_count(looks.clusters[c].label);
    if (!f || len == 0 || len + 4 > f->width) return 0;
    return len;
}

// The text without blank rows above the drawing and with one blank column
// before it: the room kept around the drawing for lines is not needed there.
std::string without_margin(const std::string& text) {
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t nl = text.find('\n', start);
        if (nl == std::string::npos || text.find_first_not_of(' ', start) < nl) break;
        start = nl + 1;
    }
    std::size_t indent = std::string::npos;
    for (std::size_t i = start; i < text.size();) {
        const std::size_t nl = std::min(text.find('\n', i), text.size());
        const std::size_t first = text.find_first_not_of(' ', i);
        if (first < nl) indent = std::min(indent, first - i);
        i = nl + 1;
    }
    if (indent == std::string::npos) return text.substr(start).empty() ? "\n" : text.substr(start);
    const std::size_t cut = indent > 0 ? indent - 1 : 0;
    std::string out;
    out.reserve(text.size() - start);
    for (std::size_t i = start; i < text.size();) {
        const std::size_t nl = std::min(text.find('\n', i), text.size());
        if (nl - i > cut) out.append(text, i + cut, nl - i - cut);
        out += '\n';
        i = nl + 1;
    }
    return out;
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

std::expected<std::string, RenderError> paint(const LayoutGraph& graph, const Work& w) {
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
        if (looks.nodes[i].visible) draw_box(*grid, room.boxes[i], looks.nodes[i].label);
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
    return without_margin(grid->render());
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
        auto w = place(graph, options);
        if (!w) return std::unexpected(std::move(w.error()));
        return paint(graph, *w);
    } catch (const std::bad_alloc&) {
        return std::unexpected(InternalFailure{InternalFailure::Kind::OutOfMemory,
                                               "out of memory while drawing"});
    }
}

}  // namespace kresto
