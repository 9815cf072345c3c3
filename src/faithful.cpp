#include "faithful.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <optional>

#include "compaction.h"
#include "display_width.h"
#include "edge_plans.h"
#include "faithful_paint.h"
#include "faithful_place.h"
#include "fit_layout.h"
#include "graphviz.h"
#include "grid.h"
#include "html_table.h"
#include "rank_split.h"
#include "record_label.h"
#include "room.h"
#include "semantics.h"
#include "term_color.h"

namespace kresto {
namespace {

// The width a drawing is fitted to: max_width when it is usable, else the
// window's when the drawing goes to one.
std::optional<std::uint64_t> fit_target(const RenderOptions& options) {
    const auto max_width = usable_max_width(options);
    return max_width ? max_width : options.fit_width;
}

// The part of the canvas that shows the drawing: from its first visible row,
// and from one blank column before its first visible column (the room kept
// around the drawing for lines is not needed there), unless that blank alone
// keeps the drawing from fitting `fit` columns.
std::optional<CellRect> drawing_block(const CharGrid& grid, std::optional<std::uint64_t> fit) {
    auto block = grid.extent();
    if (!block) return std::nullopt;
    if (block->col > 0 && !(fit && block->width == *fit)) {
        --block->col;
        ++block->width;
    }
    return block;
}

// What compaction must keep of the canvas's rows and columns: a box's text
// with its padding (the rows of each line; its columns and, in a box with
// a border, the blank on each side), and the middle row and column of a box
// without text; a frame's label and the blank on each side of it.
std::pair<std::vector<bool>, std::vector<bool>> held_lines(const Placement& w, TrimStrategy trim) {
    std::vector<bool> rows(w.room.height, false), cols(w.room.width, false);
    auto hold = [](std::vector<bool>& flags, std::int64_t from, std::int64_t count) {
        for (std::int64_t i = std::max<std::int64_t>(from, 0); i < from + count; ++i)
            if (static_cast<std::uint64_t>(i) < flags.size()) flags[static_cast<std::size_t>(i)] = true;
    };
    auto hold_text = [&](std::int64_t row, std::int64_t col, std::uint64_t width, std::uint64_t height, bool pad) {
        hold(rows, row, static_cast<std::int64_t>(height));
        hold(cols, col - (pad ? 1 : 0), static_cast<std::int64_t>(width) + (pad ? 2 : 0));
    };
    for (std::size_t i = 0; i < w.room.boxes.size(); ++i) {
        const NodeLook& look = w.looks.nodes[i];
        const CellRect& b = w.room.boxes[i];
        if (!look.visible) continue;
        const bool border = look.form != NodeForm::Plain && look.form != NodeForm::Underline;
        if (look.record) {
            for (const FieldCell& f : layout_record(*look.record, b).fields)
                for (std::size_t k = 0; k < f.field->lines.size(); ++k) {
                    // A blank field keeps two columns, as a field, not a gap.
                    const std::string& text = f.field->lines[k].text;
                    const bool blank = text.find_first_not_of(' ') == std::string::npos;
                    const std::uint64_t width = blank ? 0 : display_width(text);
                    hold_text(static_cast<std::int64_t>(f.line_row(k)),
                              static_cast<std::int64_t>(f.line_col(width, f.field->lines[k].justify)), width, 1, true);
                }
        } else if (look.table) {
            // A drawn table keeps its width, and the padding between it and
            // the box's border; its rows of text stay.
            const HtmlDrawing drawn = tables_of(b, look);
            const std::int64_t pad = look.form == NodeForm::Plain ? 0 : 1;
            hold(cols, static_cast<std::int64_t>(drawn.area.col) - pad, static_cast<std::int64_t>(drawn.area.width) + 2 * pad);
            for (const HtmlDrawing::Text& t : drawn.texts) hold(rows, static_cast<std::int64_t>(t.row), 1);
            if (!drawn.texts.empty()) continue;
        } else if (!look.label.empty()) {
            const GridPos at = label_origin(b, look.label);
            hold_text(at.row, at.col, look.label.width, look.label.height, border);
            continue;
        }
        hold(rows, static_cast<std::int64_t>(b.row + b.height / 2), 1);
        hold(cols, static_cast<std::int64_t>(b.col + b.width / 2), 1);
    }
    for (std::size_t c = 0; c < w.room.frames.size(); ++c) {
        // " label " from the corner on: the blank on each side and the text
        // from its first mark to its last (blanks the label starts or ends
        // with may go).
        const std::string label = frame_label(w.room, c, w.looks, trim);
        const std::size_t first = label.find_first_not_of(' '), last = label.find_last_not_of(' ');
        if (first == std::string::npos) continue;
        const auto col = static_cast<std::int64_t>(w.room.frames[c]->col);
        const auto lead = static_cast<std::int64_t>(display_width(std::string_view(label).substr(0, first)));
        const auto text = static_cast<std::int64_t>(display_width(std::string_view(label).substr(first, last + 1 - first)));
        const auto cells = static_cast<std::int64_t>(display_width(label));
        hold(cols, col + 1, 1);
        hold(cols, col + 2 + lead, text);
        hold(cols, col + 2 + cells, 1);
    }
    return {std::move(rows), std::move(cols)};
}

// A line after a squeeze: its corners moved, its ends to the first cell
// that stays on the way to the next corner (a cut row or column holds no
// turn of any line: its lines pass straight through); else the cells that
// stay.
Polyline squeezed(const Polyline& line, const Squeeze& s) {
    const std::span<const GridPos> corners = line.corners();
    // The first cell from corner `from` toward corner `to` (before it) that stays.
    auto staying = [&](std::size_t from, std::size_t to) -> std::optional<GridPos> {
        const GridPos a = corners[from], b = corners[to];
        const GridPos d{(b.row > a.row) - (b.row < a.row), (b.col > a.col) - (b.col < a.col)};
        for (GridPos p = a; p != b; p = {p.row + d.row, p.col + d.col})
            if (const auto q = s.at(p)) return q;
        return std::nullopt;
    };
    std::vector<GridPos> moved;
    moved.reserve(corners.size());
    for (std::size_t k = 0; k < corners.size(); ++k) {
        auto q = s.at(corners[k]);
        if (!q && corners.size() > 1 && (k == 0 || k + 1 == corners.size()))
            q = k == 0 ? staying(0, 1) : staying(k, k - 1);
        if (!q) return Polyline(s.at(line.cells()));
        moved.push_back(*q);
    }
    return Polyline::through(std::move(moved));
}

// The placed drawing painted, then compacted: the rows and columns that
// hold nothing but strokes passing straight through are cut where no two
// things come to touch, and the placement's boxes, frames and lines move
// with the rows and columns that stay.
std::expected<CharGrid, RenderError> paint_compact(const LayoutGraph& graph, Placement& w,
                                                   const RenderOptions& options) {
    auto grid = paint_drawing(graph, w, options);
    if (!grid) return grid;
    std::vector<CellRect> frames;
    for (const auto& f : w.room.frames)
        if (f) frames.push_back(*f);
    auto [rows, cols] = held_lines(w, options.trim);
    const Squeeze s = find_squeeze(*grid, Placed{w.room.boxes, frames, std::move(rows), std::move(cols)});
    if (!s.cuts()) return grid;
    squeeze(*grid, s);
    for (CellRect& b : w.room.boxes) b = s.at(b);
    for (auto& f : w.room.frames)
        if (f) f = s.at(*f);
    for (auto& r : w.routes)
        if (r) r = squeezed(*r, s);
    w.room.width = s.width;
    w.room.height = s.height;
    return grid;
}

// A drawing wider than max_width is drawn again with node and edge labels
// shortened, to the longest that lets the room fit (as far as room alone
// tells: routing may still widen a gap, compaction take some away), but
// never below kMinLabel cells.
constexpr std::uint64_t kMinLabel = 8;

std::uint64_t widest_box(const Room& room, const Semantics& looks) {
    std::uint64_t widest = 0;
    for (std::size_t i = 0; i < room.boxes.size(); ++i)
        if (looks.nodes[i].visible) widest = std::max(widest, room.boxes[i].width);
    return widest;
}

// The canvas columns the room takes with labels shortened to max_label,
// before any line is routed.
std::uint64_t planned_width(const LayoutGraph& graph, std::uint64_t max_label, TrimStrategy trim, double spread) {
    Semantics looks = read_semantics(graph, max_label, trim);
    std::vector<LineStyle> styles;
    const auto plans = plan_edges(graph, looks, styles);
    const RoomPlan plan = plan_room(graph, looks, 0);
    const Room room = plan.solve(looks, spread);
    if (!grow_boxes(plans, room, looks)) return room.width;
    return plan.solve(looks, spread).width;
}

// The longest label limit whose room fits in `columns`, or kMinLabel.
std::uint64_t fitting_label(const LayoutGraph& graph, TrimStrategy trim, double spread, std::uint64_t longest,
                            std::uint64_t columns) {
    std::uint64_t lo = kMinLabel, hi = longest;  // hi does not fit
    if (planned_width(graph, lo, trim, spread) > columns) return lo;
    while (hi - lo > 1) {
        const std::uint64_t mid = lo + (hi - lo) / 2;
        (planned_width(graph, mid, trim, spread) <= columns ? lo : hi) = mid;
    }
    return lo;
}

CutReport cut_report(const Placement& w, const CellRect& block, std::uint64_t drawn_width) {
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

// A drawing placed, painted and compacted, with the part of its canvas that
// shows it, the columns its room took before compaction, and the share of
// the layout's room across the ranks it kept.
struct Painted {
    Placement w;
    CharGrid grid;
    std::optional<CellRect> block;
    std::uint64_t room_width = 0;
    double spread = 1.0;

    std::uint64_t width() const { return block ? block->width : 0; }
};

std::expected<Painted, RenderError> painted(const LayoutGraph& graph, const RenderOptions& options,
                                            double spread = 1.0) {
    auto w = place_drawing(graph, options, spread);
    if (!w) return std::unexpected(std::move(w.error()));
    const std::uint64_t room_width = w->room.width;
    auto grid = paint_compact(graph, *w, options);
    if (!grid) return std::unexpected(std::move(grid.error()));
    const auto block = drawing_block(*grid, fit_target(options));
    return Painted{std::move(*w), std::move(*grid), block, room_width, spread};
}

// A drawing wider than `columns` drawn again with its ranks packed across:
// as tight as the room goes, then, when that fits, with as much of the
// layout's proportions kept as the width is seen to allow (a drawing's width
// grows about evenly with the share kept). The narrowest that fits, or the
// tightest.
std::expected<Painted, RenderError> packed(const LayoutGraph& graph, const RenderOptions& options, Painted wide,
                                           std::uint64_t columns) {
    auto tight = painted(graph, options, 0.0);
    if (!tight) return tight;
    if (tight->width() >= wide.width()) return wide;
    if (tight->width() > columns) return tight;
    const double share = static_cast<double>(columns - tight->width()) /
                         static_cast<double>(wide.width() - tight->width());
    // Somewhat less than the straight line says: routing and compaction
    // do not follow it exactly.
    const double spread = std::floor(share * 8.0 - 1.0) / 8.0;
    if (spread <= 0.0) return tight;
    auto looser = painted(graph, options, spread);
    if (!looser) return looser;
    return looser->width() <= columns ? std::move(looser) : std::move(tight);
}

// The drawing, fitted to `target` columns as far as packing its ranks goes,
// then cut to max_width; with `shorten`, labels are shortened before the cut
// when that makes it narrower.
std::expected<Rendered, RenderError> draw_fitted(const LayoutGraph& graph, const RenderOptions& options,
                                                 std::optional<std::uint64_t> target, bool shorten = true) {
    auto p = painted(graph, options);
    if (!p) return std::unexpected(std::move(p.error()));
    if (!p->block) return Rendered{"\n", {}, {}};
    if (target && p->width() > *target) {
        p = packed(graph, options, std::move(*p), *target);
        if (!p) return std::unexpected(std::move(p.error()));
    }
    const auto max_width = usable_max_width(options);
    FitReport fit;
    if (shorten && max_width && p->width() > *max_width) {
        const std::uint64_t longest =
            std::min(options.max_label.value_or(UINT64_MAX), widest_box(p->w.room, p->w.looks));
        if (longest > kMinLabel) {
            // The room's columns that compact to max_width, as this one compacted.
            const double room_per_column =
                static_cast<double>(p->room_width) / static_cast<double>(std::max<std::uint64_t>(p->width(), 1));
            RenderOptions shorter = options;
            shorter.max_label = fitting_label(graph, options.trim, p->spread, longest,
                                              saturate_u64(static_cast<double>(*max_width) * room_per_column));
            auto q = painted(graph, shorter, p->spread);
            if (!q) return std::unexpected(std::move(q.error()));
            if (q->block && q->width() < p->width()) {
                p = std::move(q);
                fit = {*max_width, false, false, false, true};
            }
        }
    }
    CellRect block = *p->block;
    const std::uint64_t drawn_width = max_width ? std::min(block.width, *max_width) : block.width;
    const CutReport cut = cut_report(p->w, block, drawn_width);
    block.width = drawn_width;
    p->grid.crop(block);
    const auto fontcolor = find_attr(graph.attrs, "fontcolor");
    const auto label_color = options.color && fontcolor ? parse_color(*fontcolor) : std::nullopt;
    const CharGrid page =
        with_graph_label(std::move(p->grid), p->w.looks.graph_label, label_color, max_width, options.trim);
    const TextEncoder encoder(options.charset, options.color ? std::optional(options.palette) : std::nullopt);
    return Rendered{page.render(encoder), cut, fit};
}

// At most this many layouts of one graph while fitting it to a width: the
// first, and one each for wrapping, reshaping (staggering or splitting) and
// turning.
constexpr int kMostLayouts = 4;
// Labels are wrapped no narrower than kMinWrap, unless that was not enough
// and nothing but wrapping is left to try: then no narrower than kLeastWrap.
constexpr std::uint64_t kMinWrap = 12;
constexpr std::uint64_t kLeastWrap = 6;

// Labels wrapped to `wrap` cells, and the width of the drawing they made.
struct Wrapped {
    std::uint64_t wrap = 0;
    std::uint64_t columns = 0;
};

// The wrap to try after `last` to fit `target` columns: by the secant
// method through the last two wraps tried, when the narrower wrap made a
// narrower drawing; else as much narrower as the drawing is too wide.
std::uint64_t next_wrap(const std::optional<Wrapped>& before, const Wrapped& last, std::uint64_t target) {
    const auto wrap = static_cast<double>(last.wrap), columns = static_cast<double>(last.columns);
    if (before && before->wrap > last.wrap && before->columns > last.columns) {
        const double cells_a_column = (static_cast<double>(before->wrap) - wrap) /
                                      (static_cast<double>(before->columns) - columns);
        return saturate_u64(std::floor(wrap - (columns - static_cast<double>(target)) * cells_a_column));
    }
    return saturate_u64(wrap / (std::max(columns, 1.0) / static_cast<double>(target)));
}

// The widest plain label of a node (no record, no drawn table).
std::uint64_t widest_label(const Semantics& looks) {
    std::uint64_t widest = 0;
    for (const NodeLook& n : looks.nodes)
        if (n.visible && !n.record && !n.table) widest = std::max(widest, n.label.width);
    return widest;
}

// A layout made again while fitting may take this many times as long as the
// first, and at least this many seconds.
constexpr double kRelayoutTimes = 4.0;
constexpr double kLeastRelayout = 2.0;
// A wide rank is split into ranks of at most this share of the target width
// (then half of it), leaving room beside its boxes for the lines that pass.
constexpr double kSplitShare = 0.5;
// Staggering leaves is tried first when the widest rank without its leaves
// takes at most this share of the target width: else too little room is
// left beside it for lines and leaves, and wide ranks are split at once.
constexpr double kLeavesShare = 0.6;
// A split drawing at most this many times the target width is near enough
// to fit for a narrower split to be tried before turning.
constexpr double kNearSplit = 1.25;
// The least cells between ranks laid out left to right, beside the gap of
// node_cells: an arrowhead and a turn.
constexpr std::uint64_t kRankGap = 2;

// Each node's width in cells with the gap beside it (and room for a loop
// round it), as the room gives it with labels as they are.
std::vector<std::uint64_t> node_cells(const LayoutGraph& graph, const RenderOptions& options) {
    constexpr std::uint64_t kGap = 2, kLoop = 3;
    const Semantics looks = read_semantics(graph, options.max_label, options.trim);
    const Room room = plan_room(graph, looks, 0).solve(looks, 0.0);
    std::vector<std::uint64_t> cells(graph.nodes.size(), 0);
    for (std::size_t i = 0; i < cells.size() && i < room.boxes.size(); ++i)
        if (looks.nodes[i].visible) cells[i] = room.boxes[i].width + kGap;
    for (const Edge& e : graph.edges)
        if (e.tail == e.head && e.tail < cells.size() && cells[e.tail] > 0) cells[e.tail] += kLoop;
    return cells;
}

// Fitting a drawing to a width without losing anything, as far as it goes:
// each step tried only when the ones before were not enough, each on the
// text of the one before, each laying the graph out again.
class Refit {
public:
    Refit(const LayoutGraph& graph, std::string_view source, const RenderOptions& options, std::uint64_t target)
        : graph_(graph), text_(source), whole_(options), target_(target), limits_(options.dot_limits) {
        whole_.fit_width.reset();
        // A layout made again may take kRelayoutTimes the first one's time
        // (kLeastRelayout at least): reshaped, some graphs take dot minutes.
        // One that overruns it ends fitting with the narrowest drawn so far.
        if (graph.dot_seconds > 0) {
            const double most = std::max(kLeastRelayout, kRelayoutTimes * graph.dot_seconds);
            limits_.time_limit = std::min(limits_.time_limit.value_or(most), most);
        }
        best_ = &graph;
        current_ = &graph;
        layouts_.reserve(kMostLayouts);
    }

    // Tries the steps on a graph whose first drawing is `columns` wide: the
    // drawing that fits, or none.
    std::optional<Rendered> run(std::uint64_t columns) {
        best_columns_ = columns;
        const Semantics looks = read_semantics(graph_, whole_.max_label, whole_.trim);
        const bool rows = graph_.rankdir == RankDir::TB || graph_.rankdir == RankDir::BT;
        const bool may_turn = rows && !find_attr(graph_.attrs, "rankdir");
        FitReport how{target_, false, false, false, false};
        // With ranks as rows, reshaping and turning come after one round of
        // wrapping; with ranks across the width, wrapping comes first, as
        // staggering mostly adds ranks across it, and a layout left after
        // it staggers the leaves over two ranks (the narrowest drawing
        // tried is kept).
        if (wrap_labels(looks, rows ? 1 : kMostLayouts - 1, rows ? kMinWrap : kLeastWrap, how))
            return std::move(drawn_);
        // With ranks across the width and no label to wrap, the graph laid
        // out again as it is, its ranks as close as Graphviz puts them.
        if (!rows && !how.wrapped && attempt(text_, with(how, &FitReport::closer))) return std::move(drawn_);
        if (!rows) return stagger(2, how) ? std::optional(std::move(drawn_)) : std::nullopt;
        // The leaves of wide ranks staggered over more ranks, unless ranks
        // are too wide even without their leaves; then wide ranks split over
        // more ranks, and split narrower while a layout is left beside the
        // one for turning.
        const double over = static_cast<double>(columns) / static_cast<double>(target_);
        const auto levels = std::clamp<std::uint64_t>(saturate_u64(std::ceil(over)) + 1, 2, 6);
        const std::vector<std::uint64_t> cells = node_cells(*current_, whole_);
        const bool leaves_first = static_cast<double>(widest_fixed_rank(*current_, cells)) <=
                                  kLeavesShare * static_cast<double>(target_);
        if (leaves_first && stagger(levels, how)) return std::move(drawn_);
        if (split(cells, kSplitShare, how)) return std::move(drawn_);
        // Turning is given the last layout unless its ranks alone would be
        // too wide and the split came near enough to fit that a narrower one
        // may (when nothing fits, the narrowest drawing is kept).
        const bool near = split_columns_ && static_cast<double>(*split_columns_) <=
                                                kNearSplit * static_cast<double>(target_);
        const bool turn = may_turn && (!near || turned_width(*current_, cells, kRankGap) <= target_);
        if (layouts_left() > (turn ? 1 : 0) && split(cells, kSplitShare / 2, how)) return std::move(drawn_);
        // The ranks left to right, when the graph asks for no direction.
        if (!turn) return std::nullopt;
        if (auto text = with_statements(text_, "rankdir=LR;"))
            if (attempt(*text, with(how, &FitReport::left_to_right))) return std::move(drawn_);
        return std::nullopt;
    }

    // The narrowest layout tried, and how it came to be.
    const LayoutGraph& best() const { return *best_; }
    const FitReport& best_how() const { return best_how_; }

private:
    static FitReport with(FitReport how, bool FitReport::* step) {
        how.*step = true;
        return how;
    }

    std::size_t layouts_left() const {
        return stopped_ ? 0 : static_cast<std::size_t>(kMostLayouts) - 1 - layouts_.size();
    }

    // Node labels wrapped at their natural breaks, up to `rounds` times
    // (each from the graph's own labels), each round narrower by as much as
    // the rounds before say it takes to fit: whether a drawing fits. Labels
    // are wrapped to kMinWrap cells at first, and to `least` once that was
    // not enough. The text of the last wrapping is the one later steps
    // reshape.
    bool wrap_labels(const Semantics& looks, int rounds, std::uint64_t least, FitReport& how) {
        const std::string source = text_;
        Wrapped last{widest_label(looks), best_columns_};
        std::optional<Wrapped> before_last;
        std::string before;
        for (int round = 0; round < rounds && layouts_left() > 0; ++round) {
            const std::uint64_t floor = last.wrap > kMinWrap ? kMinWrap : least;
            std::uint64_t wrap = std::max(floor, next_wrap(before_last, last, target_));
            if (wrap >= last.wrap) return false;
            // Narrower still where the breaks give the same lines as before.
            std::string statements = wrapped_labels(graph_, looks, wrap);
            while (statements == before && wrap > floor) statements = wrapped_labels(graph_, looks, --wrap);
            if (statements == before) return false;
            before = statements;
            auto text = statements.empty() ? std::nullopt : with_statements(source, statements);
            if (!text) return false;
            text_ = std::move(*text);
            how.wrapped = true;
            const std::size_t laid_out = layouts_.size();
            if (attempt(text_, how)) return true;
            if (layouts_.size() > laid_out) current_ = &layouts_.back();
            before_last = last;
            last = {wrap, tried_columns_};
        }
        return false;
    }

    // The text's leaves staggered over up to `levels` ranks, laid out and drawn:
    // whether it fits.
    bool stagger(std::uint64_t levels, const FitReport& how) {
        if (layouts_left() == 0) return false;
        auto text = unflattened(text_, levels, limits_);
        if (text) return attempt(*text, with(how, &FitReport::staggered));
        stopped_ = stopped_ || std::holds_alternative<DotStopped>(text.error().kind());
        return false;
    }

    // The text with each rank of its layout wider than `share` of the target
    // split over more ranks, laid out and drawn: whether it fits.
    bool split(const std::vector<std::uint64_t>& cells, double share, const FitReport& how) {
        if (layouts_left() == 0) return false;
        const auto budget = saturate_u64(std::floor(share * static_cast<double>(target_)));
        const std::string statements = split_ranks(*current_, cells, std::max<std::uint64_t>(budget, 1));
        if (statements.empty()) return false;
        auto text = with_statements(text_, statements);
        if (!text) return false;
        const bool fits = attempt(*text, with(how, &FitReport::split));
        split_columns_ = tried_columns_;
        return fits;
    }

    // Lays the text out and draws it, labels whole: whether it fits. A narrower
    // drawing than the narrowest so far becomes the narrowest. Graphviz is
    // asked to compress the layout along its ranks to less than any
    // drawing's extent (`ratio=compress`; the extent asked for across the
    // ranks is larger than any): it moves the nodes of each rank as close as
    // their separation allows, which changes no node's rank or order.
    // Packing the room keeps each rank's order: closer nodes let it pack
    // them closer. Asked for the other way round, Graphviz stretches the
    // layout across its ranks to fill the extent instead. With ranks
    // across the width, it is asked to put them closer too (`ranksep`): the
    // room gives the lines between ranks what they need whatever the
    // layout's gap.
    bool attempt(const std::string& text, const FitReport& how) {
        tried_columns_ = best_columns_;
        if (stopped_ || layouts_.size() + 1 >= static_cast<std::size_t>(kMostLayouts)) return false;
        const bool rows = (graph_.rankdir == RankDir::TB || graph_.rankdir == RankDir::BT) && !how.left_to_right;
        auto pressed = with_statements(text, rows ? "ratio=compress; size=\"1,100000\";"
                                                  : "ratio=compress; size=\"100000,1\"; ranksep=0.2;");
        auto graph = layout(pressed ? *pressed : text, limits_);
        if (!graph) {
            stopped_ = std::holds_alternative<DotStopped>(graph.error().kind());  // no more dot then
            return false;
        }
        layouts_.push_back(std::move(*graph));
        auto drawn = draw_fitted(layouts_.back(), whole_, target_, false);
        if (!drawn) return false;
        const std::uint64_t columns = drawn->cut.full_width;
        tried_columns_ = columns;
        if (columns >= best_columns_) return false;
        best_ = &layouts_.back();
        best_columns_ = columns;
        best_how_ = how;
        drawn->fit = how;
        drawn_ = std::move(*drawn);
        return columns <= target_;
    }

    const LayoutGraph& graph_;
    std::string text_;
    RenderOptions whole_;
    std::uint64_t target_;
    RunLimits limits_;
    std::vector<LayoutGraph> layouts_;
    const LayoutGraph* best_ = nullptr;
    const LayoutGraph* current_ = nullptr;  // the layout of text_
    std::uint64_t best_columns_ = 0;
    std::uint64_t tried_columns_ = 0;  // the last drawing's width (the narrowest's when none was drawn)
    std::optional<std::uint64_t> split_columns_;  // the last split drawing's width, as tried_columns_
    FitReport best_how_;
    Rendered drawn_;
    bool stopped_ = false;  // a run overran the limits: no more runs
};

// The drawing fitted to max_width, or to the window's width without loss:
// compacted always; then, when it is still too wide and the DOT text is at
// hand, laid out again with labels wrapped, leaves staggered, or left to
// right; then, for max_width only, labels shortened and the rest cut.
std::expected<Rendered, RenderError> draw_to_fit(const LayoutGraph& graph, std::optional<std::string_view> source,
                                                 const RenderOptions& options) {
    const auto max_width = usable_max_width(options);
    const std::optional<std::uint64_t> target = fit_target(options);
    if (!source || !target) return draw_fitted(graph, options, target);
    auto first = draw_fitted(graph, options, target, false);
    if (!first) return first;
    // The drawing's own width: a graph label is shortened to fit.
    const std::uint64_t columns = first->cut.full_width;
    if (columns <= *target) return first;
    Refit refit(graph, *source, options, *target);
    if (auto fitted = refit.run(columns)) return std::move(*fitted);
    if (!max_width) return first;
    auto drawn = draw_fitted(refit.best(), options, target);
    if (!drawn) return drawn;
    const bool shortened = drawn->fit.shortened;
    drawn->fit = refit.best_how();
    drawn->fit.shortened = shortened;
    const FitReport& f = drawn->fit;
    drawn->fit.width = f.wrapped || f.staggered || f.split || f.closer || f.left_to_right || shortened ? *max_width : 0;
    return drawn;
}

}  // namespace

std::expected<FaithfulScene, RenderError> faithful_scene(const LayoutGraph& graph,
                                                         const RenderOptions& options, double spread) {
    try {
        auto w = place_drawing(graph, options, spread);
        if (!w) return std::unexpected(std::move(w.error()));
        if (auto grid = paint_compact(graph, *w, options); !grid) return std::unexpected(std::move(grid.error()));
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
            if (w->routes[i]) line.cells = w->routes[i]->cells();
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
    return draw_faithful(graph, std::nullopt, options);
}

std::expected<Rendered, RenderError> draw_faithful(const LayoutGraph& graph, std::optional<std::string_view> dot_source,
                                                   const RenderOptions& options) {
    try {
        return draw_to_fit(graph, dot_source, options);
    } catch (const std::bad_alloc&) {
        return std::unexpected(InternalFailure{InternalFailure::Kind::OutOfMemory,
                                               "out of memory while drawing"});
    }
}

}  // namespace kresto
