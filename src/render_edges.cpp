/*
 * Turns graph edges into orthogonal paths on a character grid and draws their lines, arrowheads
 * and labels. An edge whose head box lies below its tail box runs downward, with at most one
 * horizontal leg between the two; other valid edges leave sideways and travel along a lane beside
 * the boxes. classify_edges makes that split and must run first on the same edges and boxes, since
 * render_edges indexes by its results unchecked. Side edges are drawn before downward ones, and
 * the shared tails' trunks last. Bend rows and label rectangles collected on the way steer the
 * edges drawn later, so drawing order changes the picture.
 */
#include "render_edges.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <utility>

#include "glyphs.h"

namespace kresto {
namespace {

// The cells where a path starts and ends. Both lie just outside the boxes, so a path does not
// begin or finish on a border.
struct EdgeEnds {
    std::uint64_t start_row = 0;
    std::uint64_t start_col = 0;
    std::uint64_t end_row = 0;
    std::uint64_t end_col = 0;
};

std::uint64_t last_col(const CellRect& r) { return sub0(r.col + r.width, 1); }

// `count` must not exceed the size of either the node or the rectangle array. Edges that fail are
// put in neither list of EdgeClasses, which is why render_edges can index by tail and head without
// a check.
bool edge_is_valid(const Edge& e, std::size_t count) { return e.tail < count && e.head < count; }

std::uint64_t abs_diff(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : b - a; }

// floor((a + b) / 2) without overflow.
std::uint64_t midpoint(std::uint64_t a, std::uint64_t b) {
    // The halves lose a half for each odd operand, so one is added back when both are odd: 3 and 5
    // give 1 + 2 + 1 = 4, while 3 and 4 give 1 + 2 + 0 = 3.
    return a / 2 + b / 2 + ((a % 2) + (b % 2)) / 2;
}

// From the first row below the tail to the row above the head, each at its box's middle column. A
// tail at row 2 with height 3 starts at row 5; a head at row 9 ends the path at row 8.
EdgeEnds downward_ends(const CellRect& t, const CellRect& h) {
    return {t.row + t.height, t.col + t.width / 2, sub0(h.row, 1), h.col + h.width / 2};
}

// Both ends are on the same side, at each box's middle row, so the path goes out to the lane and
// comes back. For a self-loop the two cells coincide.
EdgeEnds side_ends(const CellRect& t, const CellRect& h, LaneSide side) {
    if (side == LaneSide::Left) {
        return {t.row + t.height / 2, sub0(t.col, 1), h.row + h.height / 2, sub0(h.col, 1)};
    }
    return {t.row + t.height / 2, t.col + t.width, h.row + h.height / 2, h.col + h.width};
}

// The rows taken by horizontal legs so far. Besides membership it answers
// "the first row not taken at or above/below r" in near-constant time: every
// taken row points to a neighbour, and chains of taken rows are compressed
// as they are walked.
class UsedRows {
public:
    bool contains(std::uint64_t row) const { return up_.contains(row); }

    // A link leads one row on even if that row is taken too; find walks the rest. Row 0 gets no
    // downward link, which ends the search towards 0. Rows are never released, so shortened links
    // stay valid.
    void insert(std::uint64_t row) {
        if (up_.contains(row)) return;
        up_.emplace(row, row + 1);
        if (row > 0) down_.emplace(row, row - 1);
    }

    // The least row >= from that is not taken.
    std::uint64_t free_at_or_after(std::uint64_t from) { return find(up_, from); }
    // The greatest row <= from that is not taken, or 0 when every row from 1
    // to `from` is taken (row 0 itself is never reported as taken here).
    std::uint64_t free_at_or_before(std::uint64_t from) { return find(down_, from); }

private:
    using Links = std::unordered_map<std::uint64_t, std::uint64_t>;

    // The first loop walks to a row without a link, the second points the links it passed straight
    // at that row. With 4, 5 and 6 taken, a search upwards from 4 returns 7 and leaves 4 and 5
    // linked to 7; taking 7 later merely adds the step from 7 to 8.
    static std::uint64_t find(Links& links, std::uint64_t from) {
        std::uint64_t root = from;
        for (auto it = links.find(root); it != links.end(); it = links.find(root)) {
            root = it->second;
        }
        for (auto it = links.find(from); it != links.end() && it->second != root;
             it = links.find(from)) {
            from = std::exchange(it->second, root);
        }
        return root;
    }

    Links up_;
    Links down_;
};

// Height of the spline halfway along its chain of cubic segments.
double spline_mid_y(const std::vector<Point>& points) {
    // Needs at least four points, which bend_row checks: with fewer, k is 0 and k - 1 wraps.
    // Halfway is meant by parameter, each segment counting alike whatever its length. Seven points
    // give k = 2, u = 1, i = 1 and tau = 0, the joint at points[3]; four points give the middle of
    // their one segment.
    const std::size_t k = (points.size() - 1) / 3;
    const double u = static_cast<double>(k) * 0.5;
    const std::size_t i = std::min<std::size_t>(k - 1, static_cast<std::size_t>(std::floor(u)));
    const double tau = u - static_cast<double>(i);
    const double mt = 1.0 - tau;
    const Point& p0 = points[3 * i];
    const Point& p1 = points[3 * i + 1];
    const Point& p2 = points[3 * i + 2];
    const Point& p3 = points[3 * i + 3];
    // The cubic Bernstein weights: at tau = 0.5 the four points count 1/8, 3/8, 3/8 and 1/8.
    double y = mt * mt * mt * p0.y;
    y += 3.0 * mt * mt * tau * p1.y;
    y += 3.0 * mt * tau * tau * p2.y;
    y += tau * tau * tau * p3.y;
    return y;
}

// The rows inside at least one node box, as sorted disjoint ranges. A row
// outside all of them is left alone by the walk over the boxes in bend_row,
// so that walk (linear in the nodes, once per bent edge) can be skipped.
class CoveredRows {
public:
    explicit CoveredRows(std::span<const CellRect> rects) {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
        spans.reserve(rects.size());
        for (const CellRect& r : rects) {
            const std::uint64_t end = r.row + r.height;  // a wrapped end covers nothing
            if (end > r.row) spans.emplace_back(r.row, end);
        }
        std::sort(spans.begin(), spans.end());
        for (const auto& [begin, end] : spans) {
            // Sorted by start, a range can only overlap or touch the last one kept. Touching
            // ranges merge as well: [2,5) and [5,8) become [2,8).
            if (!begins_.empty() && begin <= ends_.back()) {
                ends_.back() = std::max(ends_.back(), end);
            } else {
                begins_.push_back(begin);
                ends_.push_back(end);
            }
        }
    }

    bool contains(std::uint64_t row) const {
        // Finds the first range that starts after `row`; as the ranges are disjoint, only the one
        // before it can hold the row. With [2,5) and [10,12), row 11 is checked against 12 and
        // found, row 6 against 5 and not.
        const auto it = std::upper_bound(begins_.begin(), begins_.end(), row);
        return it != begins_.begin() && row < ends_[static_cast<std::size_t>(it - begins_.begin()) - 1];
    }

private:
    std::vector<std::uint64_t> begins_;
    std::vector<std::uint64_t> ends_;
};

// What bend_row needs to know of one edge: s and t are the path's first and last rows, with s < t.
// merge_row is set when several downward edges enter the head. `edge` must not be null when
// merge_row is empty.
struct BendInputs {
    std::uint64_t s = 0;
    std::uint64_t t = 0;
    std::optional<std::uint64_t> merge_row;
    const Edge* edge = nullptr;
};

// Picks the row of the horizontal leg. A shared head fixes it at once; otherwise the spline's
// middle height is the first choice, then moved off rows in use, past labels and out of boxes.
// Each step works on the result of the one before and may undo it, so only the last clamp is a
// guarantee: the bend is at most t - 1, and above s whenever t is at least s + 2.
std::uint64_t bend_row(const BendInputs& in, UsedRows& used, std::span<const LabelRect> labels,
                       std::span<const CellRect> rects, const CoveredRows& covered,
                       const ScaleParams& scale) {
    const std::uint64_t s = in.s;
    const std::uint64_t t = in.t;
    // merge_row is two rows above the head box and t one, so this comes to t - 1 for each edge
    // into the head: they share one horizontal row right above the arrowhead. Used rows, labels
    // and boxes are not consulted.
    if (in.merge_row) return std::min(t - 1, std::max(*in.merge_row, s + 1));

    std::uint64_t c = 0;
    const auto& points = in.edge->points;
    if (points.size() < 4) {
        c = midpoint(s, t);
    } else {
        c = scale.to_row(spline_mid_y(points));
        if (c < s + 1) c = s + 1;
        if (c > t - 1) c = t - 1;
    }

    // Looks towards the head first, then towards the tail; t stands for nothing found. With s = 2,
    // t = 8 and rows 5 and 6 used, 5 becomes 7; if 7 is used too, it becomes 4. When no row
    // between is free, c stays and the legs share a row.
    if (used.contains(c)) {
        const std::uint64_t up = c + 1 <= t - 1 ? used.free_at_or_after(c + 1) : t;
        if (up <= t - 1) {
            c = up;
        } else if (c >= s + 2) {
            const std::uint64_t down = used.free_at_or_before(c - 1);
            if (down >= s + 1) c = down;
        }
    }

    // Leaves a blank row under the label, whatever its columns: for a label on rows 4 to 5, a bend
    // on rows 3 to 6 moves to 7. It is a single pass in placement order, so a moved row is not
    // tested again against earlier labels.
    for (const LabelRect& q : labels) {
        if (sub0(q.top_row, 1) <= c && c <= q.bottom_row + 1) c = q.bottom_row + 2;
    }

    // Keeps three rows from bend to end, which lets place_edge_label set up to two lines beside
    // the last leg. The steps below can still take that room away.
    if (in.edge->label) c = std::min(c, sub0(t, 3));

    if (covered.contains(c)) {
        for (const CellRect& r : rects) {
            if (r.row <= c && c < r.row + r.height) c = r.row + r.height;
        }
    }

    // The upper bound wins: when t is s + 1 the bend falls on row s itself, and the first leg is a
    // single cell.
    return std::min(sub0(t, 1), std::max(c, s + 1));
}

// Takes the direction from the path's last two cells and overwrites the final one, so it has to
// follow the drawing of the path. The path needs at least two cells; if the last two coincide the
// arrow points left.
void draw_arrowhead(CharGrid& grid, const Path& path) {
    const CellPos a = path[path.size() - 2];
    const CellPos b = path.back();
    char32_t ch = kArrowLeft;
    if (b.row > a.row) {
        ch = kArrowDown;
    } else if (b.row < a.row) {
        ch = kArrowUp;
    } else if (b.col > a.col) {
        ch = kArrowRight;
    }
    grid.set(b.row, b.col, Cell::arrow(ch));
}

// End cells connect only inwards: rows 3 to 5 get Down, then both, then Up. A single cell gets
// both flags, which is why callers treat one-row legs on their own. Clipping only shortens the
// loop, so a line leaving the grid still points past the edge.
void draw_vertical(CharGrid& grid, std::uint64_t col, std::uint64_t a, std::uint64_t b) {
    if (col >= grid.width() || grid.height() == 0) return;
    const std::uint64_t lo = std::min(a, b);
    const std::uint64_t hi = std::max(a, b);
    const std::uint64_t last = std::min(hi, grid.height() - 1);
    for (std::uint64_t r = lo; r <= last; ++r) {
        std::uint8_t flags = 0;
        if (!(r == lo && lo < hi)) flags |= LineFlag::Up;
        if (!(r == hi && hi > lo)) flags |= LineFlag::Down;
        grid.set(r, col, Cell::line(flags));
    }
}

void draw_horizontal(CharGrid& grid, std::uint64_t row, std::uint64_t a, std::uint64_t b) {
    if (row >= grid.height() || grid.width() == 0) return;
    const std::uint64_t lo = std::min(a, b);
    const std::uint64_t hi = std::max(a, b);
    const std::uint64_t last = std::min(hi, grid.width() - 1);
    for (std::uint64_t c = lo; c <= last; ++c) {
        std::uint8_t flags = 0;
        if (c != lo) flags |= LineFlag::Left;
        if (c != hi) flags |= LineFlag::Right;
        grid.set(row, c, Cell::line(flags));
    }
}

// The first leg of a bent route, from the cell below the tail box down to the
// bend cell: a single cell only connects upwards.
void draw_first_leg(CharGrid& grid, CellPos a, CellPos b) {
    // Arises when bend_row returned the start row. draw_vertical would give this cell a Down flag
    // too, though the route turns sideways here.
    if (a.row == b.row) {
        grid.set(a.row, a.col, Cell::line(LineFlag::Up));
    } else {
        draw_vertical(grid, a.col, a.row, b.row);
    }
}

// Label blocks keep apart by a blank row or by three blank columns. The
// column test does not depend on the row, so a search along one column first
// picks out the labels it can run into.
bool columns_close(const LabelRect& q, std::uint64_t col, std::uint64_t width) {
    // For a label on columns 10 to 14, a block starting at 17 is too close and one at 18 is not,
    // leaving 15 to 17 blank.
    return col <= q.right_col + 3 && q.left_col <= col + sub0(width, 1) + 3;
}

bool rows_close(const LabelRect& q, std::uint64_t top, std::uint64_t lines) {
    // For a label on rows 4 to 5, a two-line block is clear with its top at row 1 or at row 7. A
    // block without lines is treated as one row high.
    return top <= q.bottom_row + 1 && q.top_row <= top + std::max<std::uint64_t>(lines, 1);
}

std::vector<LabelRect> near_column(std::span<const LabelRect> rects, std::uint64_t col,
                                   std::uint64_t width) {
    std::vector<LabelRect> near;
    for (const LabelRect& q : rects) {
        if (columns_close(q, col, width)) near.push_back(q);
    }
    return near;
}

bool is_free(std::span<const LabelRect> rects, std::uint64_t top, std::uint64_t col,
             std::uint64_t lines, std::uint64_t width) {
    return std::none_of(rects.begin(), rects.end(), [&](const LabelRect& q) {
        return columns_close(q, col, width) && rows_close(q, top, lines);
    });
}

// Moves down from row `from` to the first row where the block is free of the
// labels `near` its column. Once a crowded row reaches `height - lines`, the
// block settles at the greater of `from` and that row, free or not.
std::uint64_t search_down(std::span<const LabelRect> near, std::uint64_t from,
                          std::uint64_t lines, std::uint64_t grid_height) {
    const std::uint64_t limit = sub0(grid_height, lines);
    std::uint64_t t = from;
    while (true) {
        // Every row from t down to the last row next to a crowding label is
        // crowded as well: skip them together.
        std::optional<std::uint64_t> crowded_to;
        for (const LabelRect& q : near) {
            if (rows_close(q, t, lines)) {
                // Example with one line from row 3 and labels on rows 3 to 4 and 6: the first
                // crowds up to row 5, so t becomes 6; the second then crowds up to 7, and row 8 is
                // free. t grows on each pass, so the loop ends.
                crowded_to = std::max(crowded_to.value_or(0), q.bottom_row + 1);
            }
        }
        if (!crowded_to) return t;
        if (t >= limit || *crowded_to >= limit) return std::max(from, limit);
        t = *crowded_to + 1;
    }
}


}  // namespace

EdgeClasses classify_edges(std::span<const Edge> edges, std::span<const Node> nodes,
                           std::span<const CellRect> rects) {
    EdgeClasses out;
    out.lanes.resize(edges.size());
    const std::size_t count = std::min(nodes.size(), rects.size());

    for (std::size_t i = 0; i < edges.size(); ++i) {
        const Edge& e = edges[i];
        if (!edge_is_valid(e, count)) continue;
        const CellRect& t = rects[e.tail];
        const CellRect& h = rects[e.head];
        // True when the head starts at or below the row after the tail: a tail on rows 2 to 4 and
        // a head at row 5 is downward, a head at row 4 is a side edge. Self-loops go to the side.
        if (e.tail != e.head && t.row + t.height < h.row + 1) {
            out.downward.push_back(i);
        } else {
            out.side.push_back(i);
        }
    }

    std::uint64_t right = 3;
    std::uint64_t left = 0;
    if (!rects.empty()) {
        std::uint64_t max_col = 0;
        std::uint64_t min_col = std::numeric_limits<std::uint64_t>::max();
        for (const CellRect& r : rects) {
            max_col = std::max(max_col, last_col(r));
            min_col = std::min(min_col, r.col);
        }
        // Lanes begin with two blank columns between them and the outermost box, and right lanes
        // follow two columns apart. Boxes reaching from column 4 to 20 give a first right lane at
        // 23, the next at 25, and a first left lane at 1.
        right = max_col + 3;
        left = min_col < 3 ? 0 : min_col - 3;
    }

    for (const std::size_t i : out.side) {
        const Edge& e = edges[i];
        // The lane goes where the layout's curve bulges: left if the mean x of its points is left
        // of the tail's centre. Without points it goes right.
        bool go_left = false;
        if (!e.points.empty()) {
            double sum = 0.0;
            for (const Point& p : e.points) sum += p.x;
            const double mean = sum / static_cast<double>(e.points.size());
            go_left = nodes[e.tail].pos.x > mean;
        }
        if (go_left) {
            out.lanes[i] = Lane{left, LaneSide::Left};
            left = sub0(left, 2);
        } else {
            out.lanes[i] = Lane{right, LaneSide::Right};
            right += 2;
        }
    }
    return out;
}

void render_edges(CharGrid& grid, std::span<const Edge> edges, std::span<const CellRect> rects,
                  const EdgeClasses& classes, const ScaleParams& scale, TrimStrategy trim,
                  std::optional<std::uint64_t> max_label) {
    // Grows with each label placed. Both bend_row and place_edge_label read it, so earlier labels
    // push later bends and labels aside.
    std::vector<LabelRect> label_rects;

    // Side edges first, in edge order.
    for (const std::size_t i : classes.side) {
        const Edge& e = edges[i];
        const Lane lane = *classes.lanes[i];
        const EdgeEnds ends = side_ends(rects[e.tail], rects[e.head], lane.side);
        const Path path{{ends.start_row, ends.start_col},
                        {ends.start_row, lane.col},
                        {ends.end_row, lane.col},
                        {ends.end_row, ends.end_col}};
        draw_manhattan_path_ex(grid, path, false);
        draw_arrowhead(grid, path);
        if (e.label) place_edge_label(grid, path, *e.label, trim, max_label, label_rects);
    }

    // Shared heads bend right above their arrowheads; shared tails fan out.
    const std::size_t node_count = rects.size();
    // Only downward edges are counted; a side edge into the same node causes neither merging nor a
    // trunk.
    std::vector<std::uint32_t> into(node_count, 0);
    std::vector<std::uint32_t> out_of(node_count, 0);
    for (const std::size_t i : classes.downward) {
        ++into[edges[i].head];
        ++out_of[edges[i].tail];
    }

    struct Downward {
        std::size_t index;
        EdgeEnds ends;
    };
    std::vector<Downward> order;
    order.reserve(classes.downward.size());
    for (const std::size_t i : classes.downward) {
        order.push_back({i, downward_ends(rects[edges[i].tail], rects[edges[i].head])});
    }
    // Edges with the least sideways distance go first and get the first choice of bend rows;
    // straight ones, at distance 0, lead. The stable sort keeps edge order among equals, so the
    // picture is repeatable.
    std::stable_sort(order.begin(), order.end(), [](const Downward& a, const Downward& b) {
        return abs_diff(a.ends.start_col, a.ends.end_col) <
               abs_diff(b.ends.start_col, b.ends.end_col);
    });

    // Per tail node: the deepest bend row of its drawn, bent fan-out edges.
    std::vector<std::optional<std::uint64_t>> trunk_end(node_count);
    UsedRows used;
    const CoveredRows covered(rects);

    for (const Downward& d : order) {
        const Edge& e = edges[d.index];
        const auto [s, sc, t, tc] = d.ends;
        // A path needs two rows between the boxes, one to leave the tail and one for the
        // arrowhead.
        if (s >= t) continue;
        const bool fan_out = out_of[e.tail] > 1;

        Path path;
        if (sc == tc) {
            path = {{s, sc}, {t, sc}};
        } else {
            BendInputs in{s, t, std::nullopt, &e};
            if (into[e.head] > 1) in.merge_row = sub0(rects[e.head].row, 2);
            const std::uint64_t b = bend_row(in, used, label_rects, rects, covered, scale);
            // Merge rows are recorded too, so a later bend that is free to choose keeps off them
            // where it can.
            used.insert(b);
            path = {{s, sc}, {b, sc}, {b, tc}, {t, tc}};
            if (fan_out) {
                auto& deepest = trunk_end[e.tail];
                deepest = deepest ? std::max(*deepest, b) : b;
            }
        }
        // With a shared tail the first leg is left out here, and the trunk drawn after the loop
        // covers it for all of the tail's bent edges. Straight paths have two cells and are drawn
        // whole either way.
        draw_manhattan_path_ex(grid, path, fan_out);
        draw_arrowhead(grid, path);
        if (e.label) place_edge_label(grid, path, *e.label, trim, max_label, label_rects);
    }

    // One trunk per fanning tail joins the bend cells of its edges.
    for (std::size_t n = 0; n < node_count; ++n) {
        if (!trunk_end[n]) continue;
        const EdgeEnds ends = downward_ends(rects[n], rects[n]);
        // If the deepest bend is on the start row, its cell already has the upward link; a
        // one-cell trunk would add a downward one.
        if (*trunk_end[n] > ends.start_row) {
            draw_vertical(grid, ends.start_col, ends.start_row, *trunk_end[n]);
        }
    }
}

void draw_manhattan_path_ex(CharGrid& grid, const Path& path, bool skip_first_leg) {
    if (path.size() < 2) return;
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        const CellPos a = path[i];
        const CellPos b = path[i + 1];
        // Only a four-cell path that starts vertically, as a bent downward edge does, has this
        // special first leg. A side edge starts horizontally and is drawn leg by leg.
        if (i == 0 && path.size() == 4 && a.col == b.col) {
            if (skip_first_leg) {
                grid.set(b.row, b.col, Cell::line(LineFlag::Up));
            } else {
                draw_first_leg(grid, a, b);
            }
        } else if (a.col == b.col) {
            draw_vertical(grid, a.col, a.row, b.row);
        } else if (a.row == b.row) {
            draw_horizontal(grid, a.row, a.col, b.col);
        }
    }
}

// Sets the label beside a vertical leg, and records its block in label_rects for the edges that
// follow. Bent and side paths have four cells and use the third one's column; a straight path uses
// its own column.
void place_edge_label(CharGrid& grid, const Path& path, std::string_view label,
                      TrimStrategy trim, std::optional<std::uint64_t> max_label,
                      std::vector<LabelRect>& label_rects) {
    if (path.size() < 2 || label.empty()) return;
    const std::string text = edge_label_text(label, trim, max_label);

    std::vector<std::string> lines;
    std::uint64_t top = 0;
    std::uint64_t col = 0;
    const auto block_width = [&lines] {
        std::uint64_t w = 0;
        for (const auto& line : lines) w = std::max<std::uint64_t>(w, line.size());
        return w;
    };

    if (path.size() == 4) {
        const CellPos p0 = path[0];
        const CellPos p1 = path[1];
        const CellPos p2 = path[2];
        const CellPos p3 = path[3];
        const std::uint64_t c = p2.col;
        // The block may end up on either side of the leg, so it is wrapped to the wider one, but
        // to no less than 10: a leg at column 30 of an 80-wide grid gives max(10, 30, 49) = 49.
        lines = wrap_text(text, std::max<std::uint64_t>({10, c, sub0(grid.width(), c + 1)}));
        const std::uint64_t n = lines.size();
        const std::uint64_t w = block_width();

        std::uint64_t a = p0.row;
        std::uint64_t z = p1.row;
        // Prefers the last leg, which belongs to this edge even where a tail is shared. It must be
        // longer than the block because its final row holds the arrowhead; otherwise the first leg
        // is used.
        if (sub0(p3.row, p2.row) > n) {
            a = p2.row;
            z = p3.row;
        }
        const std::uint64_t t0 = sub0(midpoint(a, z), n / 2);

        std::uint64_t row = t0;
        col = c + 1;
        const std::vector<LabelRect> near = near_column(label_rects, col, w);
        // Tries right of the leg, then left at the same height, then further down on the right.
        // `near` was filtered for the right-hand column, so the left spot is tested against all
        // labels. With c = 20 and w = 5 the block takes columns 21 to 25, or 14 to 18.
        if (!is_free(near, t0, col, n, w)) {
            const std::uint64_t left = sub0(c, w + 1);
            if (is_free(label_rects, t0, left, n, w)) {
                col = left;
            } else {
                row = search_down(near, t0, n, grid.height());
            }
        }
        // Staying by the leg outranks finding a free row, and ending above row z outranks starting
        // at a. For a = 6, z = 10 and two lines, t0 is 7 and the label takes rows 7 and 8. A side
        // edge has a equal to z, so its label ends on the row above its start.
        top = std::min(sub0(z, n), std::max(row, a));
    } else {
        const std::uint64_t c = path[0].col;
        lines = wrap_text(text, sub0(grid.width(), c + 1));
        col = c + 1;
        top = search_down(near_column(label_rects, col, block_width()),
                          std::min(path[0].row, path[1].row), lines.size(), grid.height());
    }

    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        std::uint64_t x = col;
        for (std::size_t j = 0; j < line.size() && x < grid.width(); ++x) {
            grid.set(top + i, x, Cell::overlay(next_utf8(line, j)));
        }
    }
    // The bounds are those of the whole block, even where the grid's right edge cut the text off.
    label_rects.push_back({top, top + sub0(lines.size(), 1), col, col + sub0(block_width(), 1)});
}

}  // namespace kresto
