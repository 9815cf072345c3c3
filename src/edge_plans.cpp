#include "edge_plans.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <ranges>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include "grid.h"
#include "record_label.h"
#include "routes.h"
#include "sorting.h"

namespace kresto {

std::vector<EdgePlan> plan_edges(const LayoutGraph& graph, const Semantics& looks,
                                 std::vector<LineStyle>& net_style) {
    std::vector<EdgePlan> plans;
    plans.reserve(graph.edges.size());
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
    // A labelled line is a net of its own: a label beside the part a fan
    // shares would be read as the whole fan's. A head or tail label sits at
    // its own end: the line may still share the other end.
    auto shareable = [&](const EdgePlan& p) {
        const EdgeLook& look = looks.edges[p.edge];
        const bool labelled = !look.label().empty() || !look.xlabel().empty();
        return p.arrow_to && !p.arrow_from && p.from != p.to && !labelled;
    };
    auto labelled_end = [&](const EdgePlan& p, bool from) {
        const EdgeLook& look = looks.edges[p.edge];
        return !(from != p.reversed ? look.tail_label() : look.head_label()).empty();
    };
    auto style_of = [&](const EdgePlan& p) { return static_cast<int>(looks.edges[p.edge].style); };
    // Each plan's ports as numbers, the same for the same name (0 for none):
    // the keys below compare those rather than the names. (Only which plans
    // share a key matters, not the order of the keys.)
    std::vector<std::uint32_t> from_port(plans.size(), 0), to_port(plans.size(), 0);
    {
        std::unordered_map<std::string_view, std::uint32_t> ids;
        auto id = [&](std::string_view port) -> std::uint32_t {
            if (port.empty()) return 0;
            return ids.try_emplace(port, static_cast<std::uint32_t>(ids.size() + 1)).first->second;
        };
        for (std::size_t i = 0; i < plans.size(); ++i) {
            from_port[i] = id(plans[i].from_port);
            to_port[i] = id(plans[i].to_port);
        }
    }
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
        if (!std::is_sorted(by.begin(), by.end())) std::sort(by.begin(), by.end());
        Runs runs{std::vector<std::uint32_t>(plans.size(), 0), {}};
        for (std::size_t k = 0; k < by.size(); ++k) {
            if (k == 0 || by[k - 1].first != by[k].first) runs.size.push_back(0);
            runs.of[by[k].second] = static_cast<std::uint32_t>(runs.size.size() - 1);
            ++runs.size.back();
        }
        return runs;
    };
    // Lines leaving or entering one node by different ports are apart, and
    // so are lines into one node with arrowheads of different shapes: one
    // head drawn for both would show one of them wrong.
    auto head_of = [&](const EdgePlan& p) {
        const EdgeLook& look = looks.edges[p.edge];
        return static_cast<int>(p.reversed ? look.tail_shape : look.head_shape);
    };
    // A line with a label at an end shares that end with no other.
    auto alone_at = [&](std::size_t i, bool from) { return labelled_end(plans[i], from) ? i : SIZE_MAX; };
    const Runs outs = runs_by([&](std::size_t i) {
        return std::tuple{plans[i].from, from_port[i], style_of(plans[i]), alone_at(i, true)};
    });
    const Runs ins = runs_by([&](std::size_t i) {
        return std::tuple{plans[i].to, to_port[i], style_of(plans[i]), head_of(plans[i]), alone_at(i, false)};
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

namespace {

// Where the piece from `p` to `q` crosses the middle of a band, in order
// from `p`, appended to `out`: with a map across the ranks for each band,
// a line's guide passes each band where its own map puts the line, not
// where the maps on either side of it would have it.
void through_bands(Point p, Point q, const Room& room, std::vector<CellPoint>& out) {
    const auto along = [&](Point v) { return room.ranks_are_rows ? -v.y : v.x; };
    const double b0 = along(p), b1 = along(q);
    if (!(b0 != b1)) return;
    const BandMaps& bands = room.bands;
    const std::size_t n = std::min(bands.lo.size(), bands.hi.size());
    auto mid = [&](std::size_t k) { return (bands.lo[k] + bands.hi[k]) / 2; };
    // The bands whose middles lie strictly between the two ends (the
    // middles follow the bands' order): from the first beyond lo.
    const double lo = std::min(b0, b1), hi = std::max(b0, b1);
    const auto bands_in_order = std::views::iota(std::size_t{0}, n);
    const auto first = static_cast<std::size_t>(
        std::ranges::partition_point(bands_in_order, [&](std::size_t k) { return !(mid(k) > lo); }) -
        bands_in_order.begin());
    std::size_t last = first;
    while (last < n && mid(last) < hi) ++last;
    for (std::size_t i = 0; i < last - first; ++i) {
        const std::size_t k = b1 > b0 ? first + i : last - 1 - i;
        const double t = (mid(k) - b0) / (b1 - b0);
        out.push_back(room.at({p.x + t * (q.x - p.x), p.y + t * (q.y - p.y)}));
    }
}

}  // namespace

std::vector<CellPoint> guide_of(const EdgePlan& p, const Room& room) {
    std::vector<CellPoint> out;
    const std::span<const Point> spline = room.lines->of(p.edge);
    out.reserve(spline.size());
    for (std::size_t k = 0; k < spline.size(); ++k) {
        if (k > 0 && !room.bands.empty()) through_bands(spline[k - 1], spline[k], room, out);
        out.push_back(room.at(spline[k]));
    }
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

GridPos label_origin(const CellRect& b, const TextBlock& label) {
    const auto inner = static_cast<std::int64_t>(b.width) - 4;
    const std::int64_t block = std::max<std::int64_t>(0, (inner - static_cast<std::int64_t>(label.width)) / 2);
    const std::int64_t top =
        (static_cast<std::int64_t>(b.height) - 2 - static_cast<std::int64_t>(label.lines.size())) / 2;
    return {static_cast<std::int64_t>(b.row) + 1 + std::max<std::int64_t>(top, 0),
            static_cast<std::int64_t>(b.col) + 2 + block};
}

HtmlDrawing tables_of(const CellRect& b, const NodeLook& look) {
    const CellRect area = look.form == NodeForm::Plain
                              ? b
                              : CellRect{b.col + 2, b.row + 1, b.width >= 4 ? b.width - 4 : 0, b.height >= 2 ? b.height - 2 : 0};
    return layout_html(*look.table, area, look.port_room);
}

namespace {

// What a port names in a box: a part of it (a record's field, an HTML-like
// label's cell or table), the sides where only the border parts that part
// from outside (when known), and a compass point.
struct PortPart {
    std::optional<CellRect> rect;
    std::uint8_t outside = 0;
    Compass compass = Compass::None;
};

// The side of `part` where a line toward `other` best leaves: `natural`
// when the part meets it, else the side it meets that faces `other` most
// (never the one opposite `natural`); `natural` when it meets none.
Side facing_side(const CellRect& part, std::uint8_t outside, Side natural, const CellRect& other) {
    if (outside & side_bit(natural)) return natural;
    const auto mid_col = static_cast<std::int64_t>(other.col * 2 + other.width);
    const auto mid_row = static_cast<std::int64_t>(other.row * 2 + other.height);
    const auto c0 = static_cast<std::int64_t>(part.col * 2), c1 = static_cast<std::int64_t>((part.col + part.width) * 2);
    const auto r0 = static_cast<std::int64_t>(part.row * 2), r1 = static_cast<std::int64_t>((part.row + part.height) * 2);
    struct Option {
        Side side;
        Side opposite;
        std::int64_t beyond;  // how far `other` lies beyond this side
    };
    const Option options[] = {{Side::Top, Side::Bottom, r0 - mid_row},
                              {Side::Bottom, Side::Top, mid_row - r1},
                              {Side::Left, Side::Right, c0 - mid_col},
                              {Side::Right, Side::Left, mid_col - c1}};
    std::optional<Option> best;
    for (const Option& o : options)
        if ((outside & side_bit(o.side)) && o.opposite != natural && (!best || o.beyond > best->beyond)) best = o;
    return best ? best->side : natural;
}

}  // namespace

// A port ("field", "field:compass" or "compass") of a record field or of
// an HTML-like label's cell attaches to that part of the side (to the part
// of the side it faces, for a field inside the box); a compass point picks
// the side, and a corner the end of the side nearest it. Without a compass
// point, a field or cell that meets the outside on other sides than the one
// facing the other end takes the side of those that faces it best. Lines
// never attach where a record's divider or a table's rule meets the border,
// as they would seem to go on.
Attach attach_of(const CellRect& box, const NodeLook& look, std::string_view port, Side natural,
                 const CellRect& other) {
    // A borderless box with text: its lines end beside the text (below).
    // Most lines have no port, and a box with a border takes them anywhere
    // on the side that faces their way.
    const bool bare = (look.form == NodeForm::Plain || look.form == NodeForm::Underline) && !look.label.empty();
    const bool ruled = look.table && look.form == NodeForm::Plain;  // the table's frame is the border
    if (port.empty() && !look.record && !bare && !ruled) return Attach{natural, {}};
    const std::size_t colon = port.find(':');
    const std::string_view name = port.substr(0, colon);
    const std::string_view after = colon == std::string_view::npos ? std::string_view{} : port.substr(colon + 1);
    PortPart part;
    std::optional<RecordLayout> layout;
    std::optional<HtmlDrawing> drawing;
    if (look.record) {
        layout = layout_record(*look.record, box);
        const PortTarget t = resolve_port(*layout, port);
        if (t.field) part = {t.field->box, t.field->sides, t.compass};
        else part.compass = t.compass;
    } else if (look.table) {
        drawing = tables_of(box, look);
        for (const HtmlDrawing::Port& p : drawing->ports)
            if (!name.empty() && p.name == name) {
                part = {p.part, p.outside, Compass::None};
                break;
            }
        part.compass = compass_from_text(part.rect ? after : name);
    } else {
        for (const HtmlPort& p : look.ports) {
            if (name.empty() || p.name != name) continue;
            const GridPos o = label_origin(box, look.label);
            part.rect = CellRect{static_cast<std::uint64_t>(o.col) + p.col, static_cast<std::uint64_t>(o.row) + p.line,
                                 std::max<std::uint64_t>(p.width, 1), std::max<std::uint64_t>(p.lines, 1)};
            break;
        }
        part.compass = compass_from_text(part.rect ? after : name);
    }
    auto pick = [&](Side a, Side b) { return natural == a || natural == b ? natural : a; };
    Attach out;
    bool toward_end = false, corner = true;  // a corner: the half of the side toward its end
    switch (part.compass) {
    case Compass::N: out.side = Side::Top; corner = false; break;
    case Compass::S: out.side = Side::Bottom; corner = false; break;
    case Compass::E: out.side = Side::Right; corner = false; break;
    case Compass::W: out.side = Side::Left; corner = false; break;
    case Compass::NE: out.side = pick(Side::Top, Side::Right); toward_end = out.side == Side::Top; break;
    case Compass::SE: out.side = pick(Side::Bottom, Side::Right); toward_end = true; break;
    case Compass::SW: out.side = pick(Side::Bottom, Side::Left); toward_end = out.side == Side::Left; break;
    case Compass::NW: out.side = pick(Side::Top, Side::Left); toward_end = false; break;
    case Compass::None:
        out.side = part.rect ? facing_side(*part.rect, part.outside, natural, other) : natural;
        corner = false;
        break;
    case Compass::Center: out.side = natural; corner = false; break;
    }
    const std::vector<GridPos> all = side_cells(box, out.side);
    const bool along_cols = out.side == Side::Top || out.side == Side::Bottom;
    auto along = [&](GridPos p) { return along_cols ? p.col : p.row; };
    std::vector<GridPos> cells = all;
    const GridPos step = side_step(out.side);
    if (layout) {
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
    if (ruled) {
        if (!drawing) drawing = tables_of(box, look);
        // The line a rule meeting the border would seem to go on with.
        const std::uint8_t inward = out.side == Side::Top      ? Down
                                    : out.side == Side::Bottom ? Up
                                    : out.side == Side::Left   ? Right
                                                               : Left;
        const CellRect& a = drawing->area;
        std::erase_if(cells, [&](GridPos p) {
            const std::int64_t r = p.row - step.row, c = p.col - step.col;
            if (r < static_cast<std::int64_t>(a.row) || c < static_cast<std::int64_t>(a.col) ||
                r >= static_cast<std::int64_t>(a.row + a.height) || c >= static_cast<std::int64_t>(a.col + a.width))
                return false;
            return (drawing->line_at(static_cast<std::uint64_t>(r), static_cast<std::uint64_t>(c)) & inward) != 0;
        });
    }
    if (!part.rect && bare) {
        // No border to meet: the line ends beside the text itself.
        const GridPos o = label_origin(box, look.label);
        part.rect = CellRect{static_cast<std::uint64_t>(o.col), static_cast<std::uint64_t>(o.row), look.label.width,
                             look.label.height};
    }
    const std::vector<GridPos> whole = cells;
    if (part.rect) {
        const auto lo = static_cast<std::int64_t>(along_cols ? part.rect->col : part.rect->row);
        const auto hi = lo + static_cast<std::int64_t>(along_cols ? part.rect->width : part.rect->height) - 1;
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


std::pair<Attach, Attach> attach_ends(const EdgePlan& p, const Room& room, const Semantics& looks) {
    const auto [exit, entry] = sides_of(p, room);
    const CellRect& from = room.boxes[p.from];
    const CellRect& to = room.boxes[p.to];
    return {attach_of(from, looks.nodes[p.from], p.from_port, exit, to),
            attach_of(to, looks.nodes[p.to], p.to_port, entry, from)};
}

std::pair<Side, Side> attach_sides(const EdgePlan& p, const Room& room, const Semantics& looks) {
    if (p.from_port.empty() && p.to_port.empty()) return sides_of(p, room);
    const auto [a, b] = attach_ends(p, room, looks);
    return {a.side, b.side};
}

namespace {

// A drawn table's cell with a PORT grows along the side its lines meet
// until each of its `nets` has a cell of its own with a blank between
// neighbours; the table, and the box, grow with it. Returns whether it grew.
bool grow_port(NodeLook& look, const CellRect& box, std::string_view name, Side side, std::uint64_t nets) {
    const bool across = side == Side::Left || side == Side::Right;
    const std::uint64_t need = 2 * nets - 1;
    const HtmlDrawing d = tables_of(box, look);
    const auto port = std::find_if(d.ports.begin(), d.ports.end(), [&](const auto& p) { return p.name == name; });
    if (port == d.ports.end() || (across ? port->part.height : port->part.width) >= need) return false;
    auto room = std::find_if(look.port_room.begin(), look.port_room.end(), [&](const auto& r) { return r.name == name; });
    if (room == look.port_room.end()) room = look.port_room.insert(look.port_room.end(), {std::string(name), 0, 0});
    (across ? room->height : room->width) = need;
    const CellSize size = html_min_size(*look.table, look.port_room);
    const bool plain = look.form == NodeForm::Plain;
    look.box_width = std::max(look.box_width, size.width + (plain ? 0 : 4));
    look.box_height = std::max(look.box_height, size.height + (plain ? 0 : 2));
    return true;
}

}  // namespace

bool grow_boxes(std::span<const EdgePlan> plans, const Room& room, Semantics& looks) {
    // (node, side, net), each once, sorted so that the nets of one side are
    // together; and the same for the ports of drawn tables
    // (The lines' tails first, then their heads: each half is mostly in
    // order already, as lines of one node and one net come together.)
    std::vector<std::tuple<std::size_t, int, std::int32_t>> attached(2 * plans.size());
    std::vector<std::tuple<std::size_t, std::string_view, int, std::int32_t>> at_ports;
    for (std::size_t i = 0; i < plans.size(); ++i) {
        const EdgePlan& p = plans[i];
        const auto [exit, entry] = attach_sides(p, room, looks);
        attached[i] = {p.from, static_cast<int>(exit), p.net};
        attached[plans.size() + i] = {p.to, static_cast<int>(entry), p.net};
        const auto port_name = [](std::string_view port) { return port.substr(0, port.find(':')); };
        if (looks.nodes[p.from].table && !p.from_port.empty())
            at_ports.emplace_back(p.from, port_name(p.from_port), static_cast<int>(exit), p.net);
        if (looks.nodes[p.to].table && !p.to_port.empty())
            at_ports.emplace_back(p.to, port_name(p.to_port), static_cast<int>(entry), p.net);
    }
    sort_halves(attached, plans.size());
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
    std::sort(at_ports.begin(), at_ports.end());
    at_ports.erase(std::unique(at_ports.begin(), at_ports.end()), at_ports.end());
    for (std::size_t i = 0; i < at_ports.size();) {
        const auto [node, name, side, net] = at_ports[i];
        std::size_t j = i + 1;
        while (j < at_ports.size() && std::get<0>(at_ports[j]) == node && std::get<1>(at_ports[j]) == name &&
               std::get<2>(at_ports[j]) == side)
            ++j;
        const std::uint64_t k = j - i;
        i = j;
        if (k > 1) grew = grow_port(looks.nodes[node], room.boxes[node], name, static_cast<Side>(side), k) || grew;
    }
    return grew;
}

}  // namespace kresto
