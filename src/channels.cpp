#include "channels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "sorting.h"

namespace kresto {
namespace {

constexpr std::int64_t kNoTrack = -1;
// How far from where the spline passes a rank a line may pass it instead.
constexpr std::int64_t kPassReach = 48;

// Coordinates along the ranks' axis (`main`: the row, when ranks are rows)
// and across it (`cross`).
struct Axes {
    bool rows;
    std::int64_t main(GridPos p) const { return rows ? p.row : p.col; }
    std::int64_t cross(GridPos p) const { return rows ? p.col : p.row; }
    double main(CellPoint p) const { return rows ? p.row : p.col; }
    double cross(CellPoint p) const { return rows ? p.col : p.row; }
    GridPos at(std::int64_t m, std::int64_t x) const { return rows ? GridPos{m, x} : GridPos{x, m}; }
    std::int64_t first(const CellRect& b) const { return static_cast<std::int64_t>(rows ? b.row : b.col); }
    std::int64_t last(const CellRect& b) const {
        return first(b) + static_cast<std::int64_t>(rows ? b.height : b.width) - 1;
    }
    // The side of a box that faces down the ranks, and up them.
    Side down() const { return rows ? Side::Bottom : Side::Right; }
    Side up() const { return rows ? Side::Top : Side::Left; }
};

// A rank's extent along the main axis, the rings round its boxes included.
struct Band {
    std::int64_t lo, hi;
};

struct Bands {
    std::vector<Band> bands;           // down the ranks
    std::vector<std::int32_t> of_box;  // each box's band
};

// The ranks' extents, in order; ranks that overlap are one band.
Bands find_bands(std::span<const CellRect> boxes, std::span<const std::int32_t> rank, const Axes& ax) {
    std::int32_t top = -1;
    for (std::size_t i = 0; i < boxes.size() && i < rank.size(); ++i) top = std::max(top, rank[i]);
    std::vector<Band> by_rank(static_cast<std::size_t>(top + 1),
                              {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()});
    for (std::size_t i = 0; i < boxes.size() && i < rank.size(); ++i) {
        if (rank[i] < 0) continue;
        Band& b = by_rank[static_cast<std::size_t>(rank[i])];
        b.lo = std::min(b.lo, ax.first(boxes[i]) - 1);
        b.hi = std::max(b.hi, ax.last(boxes[i]) + 1);
    }
    std::vector<std::int32_t> order;
    for (std::size_t r = 0; r < by_rank.size(); ++r)
        if (by_rank[r].lo <= by_rank[r].hi) order.push_back(static_cast<std::int32_t>(r));
    std::stable_sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
        return by_rank[static_cast<std::size_t>(a)].lo < by_rank[static_cast<std::size_t>(b)].lo;
    });
    Bands out;
    std::vector<std::int32_t> of_rank(by_rank.size(), -1);
    for (const std::int32_t r : order) {
        const Band& b = by_rank[static_cast<std::size_t>(r)];
        if (out.bands.empty() || b.lo > out.bands.back().hi) out.bands.push_back(b);
        out.bands.back().hi = std::max(out.bands.back().hi, b.hi);
        of_rank[static_cast<std::size_t>(r)] = static_cast<std::int32_t>(out.bands.size() - 1);
    }
    out.of_box.assign(boxes.size(), -1);
    for (std::size_t i = 0; i < boxes.size() && i < rank.size(); ++i)
        if (rank[i] >= 0) out.of_box[i] = of_rank[static_cast<std::size_t>(rank[i])];
    return out;
}

// Where the spline crosses the main coordinate m, across: between the
// first two points it passes between, or at the nearer end.
double cross_at(std::span<const CellPoint> guide, double m, const Axes& ax, double fallback) {
    if (guide.empty()) return fallback;
    for (std::size_t i = 0; i + 1 < guide.size(); ++i) {
        const double m0 = ax.main(guide[i]), m1 = ax.main(guide[i + 1]);
        if ((m0 <= m && m <= m1) || (m1 <= m && m <= m0)) {
            const double t = m1 == m0 ? 0.0 : (m - m0) / (m1 - m0);
            return ax.cross(guide[i]) + t * (ax.cross(guide[i + 1]) - ax.cross(guide[i]));
        }
    }
    const double to_first = std::abs(ax.main(guide.front()) - m), to_last = std::abs(ax.main(guide.back()) - m);
    return ax.cross(to_first <= to_last ? guide.front() : guide.back());
}

// A line the plan routes: its bands, and the column (across the ranks) at
// which it meets each band from its `from` box's to its `to` box's.
struct Line {
    std::size_t job = 0;
    std::int32_t b0 = 0, b1 = 0;
    std::int32_t step = 1;  // +1 down the ranks, -1 up them
    std::span<std::int64_t> cols;
    std::span<std::int64_t> tracks;  // per gap crossed: its track's main coordinate, or kNoTrack
    bool ok = true;
};

// n elements `v` at the end of `pool`, whose capacity holds them: a view
// that stays valid while the pool grows within its capacity.
std::span<std::int64_t> carve(std::vector<std::int64_t>& pool, std::size_t n, std::int64_t v) {
    const std::size_t first = pool.size();
    pool.resize(first + n, v);
    return std::span(pool).subspan(first);
}

// One end's wish for an attachment: lines with the same key take one cell.
struct Wish {
    std::size_t box;
    Side side;
    std::int64_t want;  // the cell across nearest where the spline meets the box
    double toward;      // and where the spline is half way, to keep lines that start alike in order
    std::int64_t key;
    std::size_t line;
    bool at_from;
    bool shared;  // the key is a net's, which other ends may have too
};

// Puts wishes in order of box, side, the cell wanted, where the spline is
// half way, and key: by a counting sort on the box (boxes are few against
// ends, and a box has few ends), then each box's run on its own; a run in
// order or in reverse, as the ends of many lines between two boxes are,
// costs one pass.
void sort_wishes(std::vector<Wish>& wishes, std::size_t boxes) {
    std::vector<std::size_t> first;
    std::vector<Wish> by_box =
        counting_sorted(std::span<const Wish>(wishes), boxes, [](const Wish& w) { return w.box; }, &first);
    auto before = [](const Wish& a, const Wish& b) {
        return std::tie(a.side, a.want, a.toward, a.key) < std::tie(b.side, b.want, b.toward, b.key);
    };
    for (std::size_t b = 0; b < boxes; ++b) {
        const auto begin = by_box.begin() + static_cast<std::ptrdiff_t>(first[b]);
        const auto end = by_box.begin() + static_cast<std::ptrdiff_t>(first[b + 1]);
        if (!order_if_monotone(begin, end, before)) std::sort(begin, end, before);
    }
    wishes = std::move(by_box);
}

class Planner {
public:
    Planner(const Router& router, std::span<const RouteJob> jobs, std::span<const CellRect> boxes,
            std::span<const std::int32_t> rank, bool ranks_are_rows, bool insist)
        : router_(router), jobs_(jobs), boxes_(boxes), ax_{ranks_are_rows}, bands_(find_bands(boxes, rank, ax_)),
          insist_(insist) {}

    ChannelLines run();

private:
    void pick_lines();
    void attach_ends();
    void pass_ranks();
    void keep_net_order();
    // The gaps' tracks; false when some gap is short of rows (they are
    // then in `short_`).
    bool deal_gaps();
    Polyline line_of(const Line& line) const;
    bool column_open(std::int32_t band, std::int64_t col);

    const Router& router_;
    std::span<const RouteJob> jobs_;
    std::span<const CellRect> boxes_;
    Axes ax_;
    Bands bands_;
    std::vector<Line> lines_;
    std::vector<std::int64_t> cols_pool_, tracks_pool_;  // the lines' columns and tracks, in one block each
    std::vector<std::vector<std::int8_t>> open_cols_;  // per band, per column: unknown, open or not
    std::vector<GapRows> short_;
    bool insist_;  // plan what fits even where gaps are short
};

void Planner::pick_lines() {
    // A job the plan routes, from band b0 to band b1, facing them.
    auto planned = [&](const RouteJob& job, std::int32_t& b0, std::int32_t& b1) {
        if (job.from == job.to || job.from >= boxes_.size() || job.to >= boxes_.size()) return false;
        b0 = bands_.of_box[job.from];
        b1 = bands_.of_box[job.to];
        if (b0 < 0 || b1 < 0 || b0 == b1) return false;
        const bool down = b1 > b0;
        return job.from_side == (down ? ax_.down() : ax_.up()) && job.to_side == (down ? ax_.up() : ax_.down());
    };
    std::size_t lines = 0, cols = 0;
    for (const RouteJob& job : jobs_) {
        if (std::int32_t b0 = 0, b1 = 0; planned(job, b0, b1)) {
            ++lines;
            cols += static_cast<std::size_t>(std::abs(b1 - b0) + 1);
        }
    }
    lines_.reserve(lines);
    cols_pool_.reserve(cols);
    tracks_pool_.reserve(cols);
    for (std::size_t j = 0; j < jobs_.size(); ++j) {
        Line line;
        if (!planned(jobs_[j], line.b0, line.b1)) continue;
        line.job = j;
        line.step = line.b1 > line.b0 ? 1 : -1;
        line.cols = carve(cols_pool_, static_cast<std::size_t>(std::abs(line.b1 - line.b0) + 1), 0);
        lines_.push_back(line);
    }
}

// Every end gets a cell beside its box's side, nearest where the spline
// meets the box, a blank cell between ends of different keys; the ends of a
// net at the box it gathers at share one.
void Planner::attach_ends() {
    // The lines' `from` ends first, then their `to` ends: the ends of many
    // lines between the same two boxes are in order already, or in reverse.
    const std::size_t count = lines_.size();
    std::vector<Wish> wishes(2 * count);
    for (std::size_t l = 0; l < count; ++l) {
        const RouteJob& job = jobs_[lines_[l].job];
        const auto unique = -1 - static_cast<std::int64_t>(2 * l);
        auto centre = [&](std::size_t box) {
            const CellRect& b = boxes_[box];
            return ax_.cross(CellPoint{static_cast<double>(b.col) + static_cast<double>(b.width) / 2,
                                       static_cast<double>(b.row) + static_cast<double>(b.height) / 2});
        };
        const std::span<const CellPoint> g = job.guide;
        const double from = g.empty() ? centre(job.from) : ax_.cross(g.front());
        const double to = g.empty() ? centre(job.to) : ax_.cross(g.back());
        const double half = g.empty() ? (from + to) / 2
                                      : cross_at(g, (ax_.main(g.front()) + ax_.main(g.back())) / 2, ax_, (from + to) / 2);
        const bool from_shared = job.shared == SharedEnd::From, to_shared = job.shared == SharedEnd::To;
        wishes[l] = {job.from, job.from_side, std::llround(from), half, from_shared ? job.net : unique, l, true,
                     from_shared};
        wishes[count + l] = {job.to, job.to_side, std::llround(to), half, to_shared ? job.net : unique - 1, l, false,
                             to_shared};
    }
    // (Ends alike in all of this share one cell: their order among
    // themselves does not matter.)
    sort_wishes(wishes, boxes_.size());
    // (Kept from one side to the next, so that their storage is taken once.)
    std::vector<std::int64_t> want, cell;
    std::vector<GridPos> side;
    std::vector<std::pair<std::int64_t, std::size_t>> net_slots;
    std::vector<std::size_t> slot_of;
    for (std::size_t i = 0; i < wishes.size();) {
        std::size_t j = i;
        while (j < wishes.size() && wishes[j].box == wishes[i].box && wishes[j].side == wishes[i].side) ++j;
        side_cells_into(side, boxes_[wishes[i].box], wishes[i].side);
        // One cell a key, in order of the first wish of each. Only a net's
        // key can come again, and a side gathers few nets: those alone are
        // looked up, so a side with thousands of ends stays linear.
        net_slots.clear();
        slot_of.resize(j - i);  // each set below
        want.clear();
        for (std::size_t k = i; k < j; ++k) {
            if (wishes[k].shared) {
                const auto found = std::find_if(net_slots.begin(), net_slots.end(),
                                                [&](const auto& ns) { return ns.first == wishes[k].key; });
                if (found != net_slots.end()) {
                    slot_of[k - i] = found->second;
                    continue;
                }
                net_slots.emplace_back(wishes[k].key, want.size());
            }
            slot_of[k - i] = want.size();
            const std::int64_t off = side.empty() ? 0 : wishes[k].want - ax_.cross(side.front());
            want.push_back(std::clamp<std::int64_t>(off, 0, std::max<std::int64_t>(static_cast<std::int64_t>(side.size()) - 1, 0)));
        }
        const auto n = static_cast<std::int64_t>(side.size());
        const auto k_slots = static_cast<std::int64_t>(want.size());
        const std::int64_t spacing = 2 * (k_slots - 1) + 1 <= n ? 2 : 1;
        cell.assign(want.size(), 0);
        bool fits = k_slots <= n;
        if (fits) {
            // As near its wish as the slots before it allow, then pulled
            // back from the far end.
            for (std::size_t s = 0; s < want.size(); ++s) cell[s] = s == 0 ? want[0] : std::max(want[s], cell[s - 1] + spacing);
            for (std::size_t s = want.size(); s-- > 0;)
                cell[s] = std::min(cell[s], s + 1 == want.size() ? n - 1 : cell[s + 1] - spacing);
        }
        for (std::size_t k = i; k < j; ++k) {
            Line& line = lines_[wishes[k].line];
            if (!fits) {
                line.ok = false;
                continue;
            }
            const GridPos p = side[static_cast<std::size_t>(cell[slot_of[k - i]])];
            const RouteJob& job = jobs_[line.job];
            const std::vector<GridPos>& named = wishes[k].at_from ? job.from_cells : job.to_cells;
            if (!named.empty() && std::find(named.begin(), named.end(), p) == named.end()) line.ok = false;
            (wishes[k].at_from ? line.cols.front() : line.cols.back()) = ax_.cross(p);
        }
        i = j;
    }
}

bool Planner::column_open(std::int32_t band, std::int64_t col) {
    auto& memo = open_cols_[static_cast<std::size_t>(band)];
    const std::int64_t width = ax_.rows ? static_cast<std::int64_t>(router_.width()) : static_cast<std::int64_t>(router_.height());
    if (col < 0 || col >= width) return false;
    if (memo.empty()) memo.assign(static_cast<std::size_t>(width), -1);
    std::int8_t& known = memo[static_cast<std::size_t>(col)];
    if (known < 0) {
        const Band& b = bands_.bands[static_cast<std::size_t>(band)];
        known = 1;
        for (std::int64_t m = b.lo; m <= b.hi && known; ++m)
            if (!router_.open_straight(ax_.at(m, col), !ax_.rows)) known = 0;
    }
    return known != 0;
}

// Each line passes the bands between its ends at a column open right
// through the band, nearest where its spline passes, in the splines' order
// and a blank column apart.
void Planner::pass_ranks() {
    open_cols_.assign(bands_.bands.size(), {});
    struct Pass {
        double want;
        std::size_t line;
        std::size_t index;  // into the line's columns
    };
    std::vector<std::vector<Pass>> by_band(bands_.bands.size());
    for (std::size_t l = 0; l < lines_.size(); ++l) {
        Line& line = lines_[l];
        if (!line.ok) continue;
        const RouteJob& job = jobs_[line.job];
        const auto n = static_cast<std::int64_t>(line.cols.size());
        for (std::int64_t i = 1; i + 1 < n; ++i) {
            const std::int32_t b = line.b0 + line.step * static_cast<std::int32_t>(i);
            const Band& band = bands_.bands[static_cast<std::size_t>(b)];
            const double straight = static_cast<double>(line.cols.front()) +
                                    static_cast<double>(line.cols.back() - line.cols.front()) * static_cast<double>(i) / static_cast<double>(n - 1);
            by_band[static_cast<std::size_t>(b)].push_back(
                {cross_at(job.guide, static_cast<double>(band.lo + band.hi) / 2, ax_, straight), l, static_cast<std::size_t>(i)});
        }
    }
    for (std::size_t b = 0; b < by_band.size(); ++b) {
        auto& passes = by_band[b];
        std::stable_sort(passes.begin(), passes.end(), [](const Pass& x, const Pass& y) { return x.want < y.want; });
        std::int64_t next = std::numeric_limits<std::int64_t>::min() / 2;  // the first column free to take
        for (const Pass& p : passes) {
            Line& line = lines_[p.line];
            const std::int64_t want = std::max(next, static_cast<std::int64_t>(std::llround(p.want)));
            std::int64_t found = -1;
            for (std::int64_t d = 0; d <= kPassReach && found < 0; ++d) {
                if (column_open(static_cast<std::int32_t>(b), want + d)) found = want + d;
                else if (d > 0 && want - d >= next && column_open(static_cast<std::int32_t>(b), want - d)) found = want - d;
            }
            if (found < 0) {
                line.ok = false;
                continue;
            }
            line.cols[p.index] = found;
            next = found + 2;
        }
    }
}

// The lines of a net keep their order from band to band away from the box
// they share, so that they need not cross: in each band, the net's columns
// go to its lines in the order the lines had in the band before.
void Planner::keep_net_order() {
    std::vector<std::size_t> shared;
    for (std::size_t l = 0; l < lines_.size(); ++l)
        if (lines_[l].ok && jobs_[lines_[l].job].shared != SharedEnd::None) shared.push_back(l);
    auto key = [&](std::size_t l) { return std::pair{jobs_[lines_[l].job].net, lines_[l].step}; };
    std::stable_sort(shared.begin(), shared.end(), [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
    std::vector<std::size_t> members;
    std::vector<std::int64_t> cols;
    for (std::size_t i = 0; i < shared.size();) {
        std::size_t j = i;
        std::size_t longest = 0;
        for (; j < shared.size() && key(shared[j]) == key(shared[i]); ++j) longest = std::max(longest, lines_[shared[j]].cols.size());
        const bool from_end = jobs_[lines_[shared[i]].job].shared == SharedEnd::From;
        // Positions counted from the shared end: 0 is the shared box.
        for (std::size_t at = 1; at + 1 < longest; ++at) {
            auto index = [&](const Line& line, std::size_t k) { return from_end ? k : line.cols.size() - 1 - k; };
            members.clear();
            for (std::size_t k = i; k < j; ++k)
                if (lines_[shared[k]].cols.size() > at + 1) members.push_back(shared[k]);
            if (members.size() < 2) continue;
            cols.clear();
            for (const std::size_t l : members) cols.push_back(lines_[l].cols[index(lines_[l], at)]);
            std::sort(cols.begin(), cols.end());
            std::stable_sort(members.begin(), members.end(), [&](std::size_t a, std::size_t b) {
                const Line& la = lines_[a];
                const Line& lb = lines_[b];
                return std::pair{la.cols[index(la, at - 1)], la.cols[index(la, at)]} <
                       std::pair{lb.cols[index(lb, at - 1)], lb.cols[index(lb, at)]};
            });
            for (std::size_t k = 0; k < members.size(); ++k) lines_[members[k]].cols[index(lines_[members[k]], at)] = cols[k];
        }
        i = j;
    }
}

// ---- The gaps' tracks -----------------------------------------------------

// What crosses one gap on one track: a line, or the lines of a net beside
// the box it gathers at. It meets the band above the gap at its `tops` and
// the band below at its `bottoms`.
// (Its columns and members lie in the pools of its gap's GapItems.)
struct Item {
    std::int32_t net = -1;  // of its lines
    std::int64_t left = 0, right = 0;
    std::span<const std::int64_t> tops, bottoms;
    std::int64_t track = kNoTrack;  // its track's index, once dealt
    std::span<const std::pair<std::size_t, std::size_t>> members;  // (line, its gap's index along the line)
    std::vector<std::size_t> below;  // items that must be on lower tracks
    std::size_t above = 0;           // how many must be on higher ones
};

// A gap's items, and the pools their columns and members lie in: given
// their whole size at once, so that the items' views of them stay valid
// (and a gap of thousands of lines takes three blocks, not three a line).
struct GapItems {
    std::vector<Item> items;
    std::vector<std::int64_t> cols;
    std::vector<std::pair<std::size_t, std::size_t>> members;
};

bool has(std::span<const std::int64_t> v, std::int64_t x) { return std::find(v.begin(), v.end(), x) != v.end(); }

// The left-edge algorithm: tracks from the top, each taking items in order
// of their left ends, a blank column apart, an item only once every item
// that must be above it is on a track above. `fits(item, track)` says
// whether the obstacles let the track take it. Returns the tracks used;
// items that found none keep kNoTrack.
template <class Fits>
std::int64_t deal_tracks(std::vector<Item>& items, std::int64_t max_tracks, Fits fits) {
    std::vector<std::size_t> pending;
    for (std::size_t i = 0; i < items.size(); ++i) {
        items[i].track = kNoTrack;
        if (items[i].left < items[i].right) pending.push_back(i);
    }
    std::stable_sort(pending.begin(), pending.end(),
                     [&](std::size_t a, std::size_t b) { return items[a].left < items[b].left; });
    std::vector<std::size_t> waiting(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) waiting[i] = items[i].above;
    std::vector<std::size_t> placed, rest;
    std::int64_t used = 0;
    for (std::int64_t t = 0; t < max_tracks && !pending.empty(); ++t) {
        placed.clear();
        rest.clear();
        std::int64_t last_right = std::numeric_limits<std::int64_t>::min() / 2;
        for (const std::size_t i : pending) {
            if (waiting[i] == 0 && items[i].left > last_right + 1 && fits(items[i], t)) {
                items[i].track = t;
                last_right = items[i].right;
                placed.push_back(i);
            } else {
                rest.push_back(i);
            }
        }
        if (placed.empty()) {
            // Every item waits for one above it: a cycle no track can break.
            if (std::all_of(rest.begin(), rest.end(), [&](std::size_t i) { return waiting[i] > 0; })) break;
            continue;
        }
        used = t + 1;
        for (const std::size_t i : placed)
            for (const std::size_t b : items[i].below) --waiting[b];
        pending.swap(rest);
    }
    return used;
}

// A line's segment in one gap, with the key of the item it belongs to.
struct Segment {
    std::int32_t gap;
    std::int32_t net;
    std::int64_t key_a, key_b;
    std::size_t line, index;
    std::int64_t top, bottom;  // its columns at the band above and below
};

// The gap's items: its segments (of one gap, sorted by key) in runs of one
// key, each run an item. A net's run whose lines all meet one band at one
// column, and that has a line going straight on down that column and lines
// to both sides of it, would meet in a four-way junction of one net: it is
// three items, the lines to either side on tracks of their own, which meet
// the straight one at three-way junctions.
GapItems gap_items(std::span<const Segment> segs) {
    GapItems out;
    std::vector<Item>& items = out.items;
    items.reserve(segs.size());
    out.cols.reserve(2 * segs.size());
    out.members.reserve(segs.size());
    // The distinct values of one end of the run's segments, in order of
    // their first, as they are added to the pool.
    auto distinct = [&](std::span<const Segment> run, auto end) {
        const std::size_t first = out.cols.size();
        for (const Segment& s : run)
            if (!has(std::span(out.cols).subspan(first), end(s))) out.cols.push_back(end(s));
        return std::span<const std::int64_t>(out.cols).subspan(first);
    };
    auto add = [&](std::span<const Segment> run) {
        Item it;
        it.net = run[0].net;
        it.left = std::numeric_limits<std::int64_t>::max();
        it.right = std::numeric_limits<std::int64_t>::min();
        it.tops = distinct(run, [](const Segment& s) { return s.top; });
        it.bottoms = distinct(run, [](const Segment& s) { return s.bottom; });
        const std::size_t first = out.members.size();
        for (const Segment& s : run) {
            out.members.push_back({s.line, s.index});
            it.left = std::min({it.left, s.top, s.bottom});
            it.right = std::max({it.right, s.top, s.bottom});
        }
        it.members = std::span(out.members).subspan(first);
        items.push_back(std::move(it));
    };
    std::vector<Segment> sorted;
    for (std::size_t i = 0; i < segs.size();) {
        std::size_t j = i;
        while (j < segs.size() && segs[j].key_a == segs[i].key_a && segs[j].key_b == segs[i].key_b) ++j;
        const std::span<const Segment> run = segs.subspan(i, j - i);
        i = j;
        auto same = [&](auto end) {
            return std::all_of(run.begin(), run.end(), [&](const Segment& s) { return end(s) == end(run[0]); });
        };
        const bool one_top = same([](const Segment& s) { return s.top; });
        if (run.size() < 3 || (!one_top && !same([](const Segment& s) { return s.bottom; }))) {
            add(run);
            continue;
        }
        const std::int64_t shared = one_top ? run[0].top : run[0].bottom;
        auto other = [&](const Segment& s) { return one_top ? s.bottom : s.top; };
        sorted.assign(run.begin(), run.end());
        std::stable_sort(sorted.begin(), sorted.end(), [&](const Segment& a, const Segment& b) { return other(a) < other(b); });
        const auto level = std::find_if(sorted.begin(), sorted.end(), [&](const Segment& s) { return other(s) == shared; });
        if (level == sorted.begin() || level == sorted.end() || level + 1 == sorted.end()) {
            add(run);
            continue;
        }
        add({sorted.data(), static_cast<std::size_t>(level - sorted.begin())});
        add({&*level, 1});
        add({&*level + 1, static_cast<std::size_t>(sorted.end() - level - 1)});
    }
    // Which must be above which: an item that comes down a column the
    // other leaves by.
    std::vector<std::tuple<std::int64_t, bool, std::size_t>> ends;  // column, a bottom, item
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].left == items[i].right) continue;  // straight through: no track
        for (const std::int64_t c : items[i].tops) ends.emplace_back(c, false, i);
        for (const std::int64_t c : items[i].bottoms) ends.emplace_back(c, true, i);
    }
    std::sort(ends.begin(), ends.end());
    auto above = [&](std::size_t upper, std::size_t lower) {
        items[upper].below.push_back(lower);
        ++items[lower].above;
    };
    for (std::size_t k = 0; k + 1 < ends.size(); ++k) {
        const auto [c, bottom, i] = ends[k];
        const auto [c2, bottom2, i2] = ends[k + 1];
        if (c == c2 && !bottom && bottom2 && i != i2) above(i, i2);
    }
    // Two lines of one net never cross: one whose track runs past where the
    // other comes down goes below it, and past where the other leaves, above.
    std::vector<std::size_t> by_net;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].left < items[i].right) by_net.push_back(i);
    std::stable_sort(by_net.begin(), by_net.end(), [&](std::size_t a, std::size_t b) { return items[a].net < items[b].net; });
    for (std::size_t x = 0; x < by_net.size(); ++x) {
        for (std::size_t y = x + 1; y < by_net.size() && items[by_net[y]].net == items[by_net[x]].net; ++y) {
            const Item& a = items[by_net[x]];
            const Item& b = items[by_net[y]];
            auto within = [](const Item& it, std::span<const std::int64_t> cols) {
                return std::any_of(cols.begin(), cols.end(), [&](std::int64_t c) { return it.left <= c && c <= it.right; });
            };
            const bool a_first = within(a, b.bottoms) || within(b, a.tops);
            const bool b_first = within(a, b.tops) || within(b, a.bottoms);
            if (a_first != b_first) a_first ? above(by_net[x], by_net[y]) : above(by_net[y], by_net[x]);
        }
    }
    return out;
}

// The cells of a gap that obstacles close to some move, in order along
// each axis, to tell quickly whether a track may take an item.
class GapObstacles {
public:
    // `columns`: those (across the ranks) that all_on_column is asked
    // about, in order; the others' cells are not kept for it.
    GapObstacles(std::vector<GridPos> cells, const Axes& ax, std::span<const std::int64_t> columns)
        : along_{std::move(cells), true, ax}, across_{in_columns(along_.cells, ax, columns), false, ax} {}
    bool empty() const { return along_.cells.empty(); }
    // Whether `ok` holds for those on track m from column lo to hi, and for
    // those on column c from track m0 to m1.
    template <class F>
    bool all_on_track(std::int64_t m, std::int64_t lo, std::int64_t hi, F ok) const {
        return along_.all(m, lo, hi, ok);
    }
    template <class F>
    bool all_on_column(std::int64_t c, std::int64_t m0, std::int64_t m1, F ok) const {
        return across_.all(c, m0, m1, ok);
    }

private:
    static std::vector<GridPos> in_columns(const std::vector<GridPos>& cells, const Axes& ax,
                                           std::span<const std::int64_t> columns) {
        std::vector<GridPos> out;
        if (columns.empty()) return out;
        // Whether a column is one of them, by a flag from the first to the last.
        const std::int64_t lo = columns.front();
        std::vector<std::uint8_t> asked(static_cast<std::size_t>(columns.back() - lo) + 1, 0);
        for (const std::int64_t c : columns) asked[static_cast<std::size_t>(c - lo)] = 1;
        for (const GridPos p : cells) {
            const std::int64_t c = ax.cross(p);
            if (c >= lo && c <= columns.back() && asked[static_cast<std::size_t>(c - lo)]) out.push_back(p);
        }
        return out;
    }
    // The cells in order of one coordinate, then the other (`main_first`:
    // the main one first).
    struct Sorted {
        std::vector<GridPos> cells;
        bool main_first;
        Axes ax;
        Sorted(std::vector<GridPos> c, bool m, const Axes& a) : cells(std::move(c)), main_first(m), ax(a) {
            auto before = [&](GridPos x, GridPos y) { return key(x) < key(y); };
            auto turned = [&](GridPos x, GridPos y) {
                const auto kx = key(x), ky = key(y);
                return std::pair{kx.second, kx.first} < std::pair{ky.second, ky.first};
            };
            // The grid is read along one axis: its cells come in order of
            // one key or the other.
            if (std::is_sorted(cells.begin(), cells.end(), before)) return;
            if (std::is_sorted(cells.begin(), cells.end(), turned))
                by_first();
            else
                std::sort(cells.begin(), cells.end(), before);
        }
        // Cells in order of the second coordinate put in order of the first
        // by a counting sort, which keeps the order of the second among cells
        // alike in the first.
        void by_first() {
            auto [lo, hi] = std::minmax_element(cells.begin(), cells.end(),
                                                [&](GridPos x, GridPos y) { return key(x).first < key(y).first; });
            const std::int64_t first = key(*lo).first;
            cells = counting_sorted(std::span<const GridPos>(cells), static_cast<std::size_t>(key(*hi).first - first) + 1,
                                    [&](GridPos p) { return static_cast<std::size_t>(key(p).first - first); });
        }
        std::pair<std::int64_t, std::int64_t> key(GridPos p) const {
            return main_first ? std::pair{ax.main(p), ax.cross(p)} : std::pair{ax.cross(p), ax.main(p)};
        }
        template <class F>
        bool all(std::int64_t first, std::int64_t lo, std::int64_t hi, F ok) const {
            auto it = std::lower_bound(cells.begin(), cells.end(), std::pair{first, lo},
                                       [&](GridPos p, std::pair<std::int64_t, std::int64_t> v) { return key(p) < v; });
            for (; it != cells.end() && key(*it).first == first && key(*it).second <= hi; ++it)
                if (!ok(*it)) return false;
            return true;
        }
    };
    Sorted along_, across_;
};

// The stretches across that spans cover, in order: each a run of spans that
// overlap or touch.
std::vector<std::pair<std::int64_t, std::int64_t>> stretches_of(std::vector<std::pair<std::int64_t, std::int64_t>> spans) {
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    for (const auto& [lo, hi] : spans) {
        if (!out.empty() && lo <= out.back().second + 1) out.back().second = std::max(out.back().second, hi);
        else out.emplace_back(lo, hi);
    }
    return out;
}

// The cells of a gap's main coordinates top to bottom, within the
// stretches across, that obstacles close to some move, in the order the
// router gives those of one block: row by row.
std::vector<GridPos> obstacles_in(const Router& router, std::int64_t top, std::int64_t bottom, const Axes& ax,
                                  std::span<const std::pair<std::int64_t, std::int64_t>> stretches) {
    if (stretches.empty()) return {};
    if (stretches.size() == 1) return router.obstacles_between(top, bottom, ax.rows, stretches[0].first, stretches[0].second);
    std::vector<std::vector<GridPos>> parts;
    parts.reserve(stretches.size());
    std::size_t count = 0;
    for (const auto& [lo, hi] : stretches) {
        parts.push_back(router.obstacles_between(top, bottom, ax.rows, lo, hi));
        count += parts.back().size();
    }
    std::vector<GridPos> out;
    out.reserve(count);
    if (!ax.rows) {
        // Across is down the rows: each stretch's rows come after the last's.
        for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
        return out;
    }
    // Across is along the rows: each row's cells, stretch by stretch.
    std::vector<std::size_t> next(parts.size(), 0);
    for (std::int64_t r = top; r <= bottom && out.size() < count; ++r)
        for (std::size_t k = 0; k < parts.size(); ++k)
            for (; next[k] < parts[k].size() && parts[k][next[k]].row == r; ++next[k]) out.push_back(parts[k][next[k]]);
    return out;
}

bool Planner::deal_gaps() {
    std::vector<Segment> segs;  // a segment a gap a line
    std::size_t count = 0;
    for (const Line& line : lines_) count += line.ok ? line.cols.size() - 1 : 0;
    segs.reserve(count);
    for (std::size_t l = 0; l < lines_.size(); ++l) {
        Line& line = lines_[l];
        if (!line.ok) continue;
        const RouteJob& job = jobs_[line.job];
        const std::size_t gaps = line.cols.size() - 1;
        line.tracks = carve(tracks_pool_, gaps, kNoTrack);
        for (std::size_t i = 0; i < gaps; ++i) {
            const std::int32_t here = line.b0 + line.step * static_cast<std::int32_t>(i);
            const std::int32_t gap = std::min(here, here + line.step);
            const bool down = line.step > 0;
            Segment s{gap, job.net, -1 - static_cast<std::int64_t>(l), static_cast<std::int64_t>(i), l, i,
                      down ? line.cols[i] : line.cols[i + 1], down ? line.cols[i + 1] : line.cols[i]};
            if (i == 0 && job.shared == SharedEnd::From) s.key_a = static_cast<std::int64_t>(job.from), s.key_b = job.net;
            if (i + 1 == gaps && job.shared == SharedEnd::To) s.key_a = static_cast<std::int64_t>(job.to), s.key_b = job.net;
            segs.push_back(s);
        }
    }
    std::sort(segs.begin(), segs.end(), [](const Segment& a, const Segment& b) {
        return std::tie(a.gap, a.key_a, a.key_b, a.line) < std::tie(b.gap, b.key_a, b.key_b, b.line);
    });
    const bool along_row = ax_.rows;  // tracks run along rows when ranks are rows
    for (std::size_t i = 0; i < segs.size();) {
        std::size_t j = i;
        while (j < segs.size() && segs[j].gap == segs[i].gap) ++j;
        const auto gap = static_cast<std::size_t>(segs[i].gap);
        const std::span<const Segment> run(segs.data() + i, j - i);
        i = j;
        const std::int64_t top = bands_.bands[gap].hi + 1, bottom = bands_.bands[gap + 1].lo - 1;
        const std::int64_t rows = bottom - top + 1;
        GapItems in_gap = gap_items(run);
        std::vector<Item>& items = in_gap.items;
        const std::int64_t need = deal_tracks(items, static_cast<std::int64_t>(items.size()), [](const Item&, std::int64_t) { return true; });
        if (need + 2 > rows) {
            // What it lacks, and an eighth more: the plan after the rows
            // are in may pass the ranks a little differently.
            short_.push_back({top + std::max<std::int64_t>(rows, 0) / 2, need + 2 - rows + (need + 7) / 8});
            if (!insist_) continue;
        }
        if (!short_.empty() && !insist_) continue;
        // The tracks are asked about only for the items that move across,
        // and only across their spans (each of which holds its tops and
        // bottoms): a gap whose lines all go straight on asks nothing.
        // Their legs are asked about only down their tops and bottoms.
        std::vector<std::pair<std::int64_t, std::int64_t>> spans;
        std::vector<std::int64_t> legs;
        for (const Item& it : items) {
            if (it.left == it.right) continue;
            spans.emplace_back(it.left, it.right);
            legs.insert(legs.end(), it.tops.begin(), it.tops.end());
            legs.insert(legs.end(), it.bottoms.begin(), it.bottoms.end());
        }
        std::sort(legs.begin(), legs.end());
        legs.erase(std::unique(legs.begin(), legs.end()), legs.end());
        const GapObstacles obstacles(obstacles_in(router_, top, bottom, ax_, stretches_of(std::move(spans))), ax_, legs);
        std::int64_t first = top + (rows - need) / 2;
        auto fits = [&](const Item& it, std::int64_t t) {
            if (obstacles.empty()) return true;
            const std::int64_t m = first + t;
            if (m > bottom) return false;
            const bool track_ok = obstacles.all_on_track(m, it.left, it.right, [&](GridPos p) {
                const std::int64_t c = ax_.cross(p);
                return has(it.tops, c) || has(it.bottoms, c) ? router_.open_turn(p) : router_.open_straight(p, along_row);
            });
            if (!track_ok) return false;
            auto leg = [&](GridPos p) { return router_.open_straight(p, !along_row); };
            for (const std::int64_t c : it.tops)
                if (!obstacles.all_on_column(c, top, m - 1, leg)) return false;
            for (const std::int64_t c : it.bottoms)
                if (!obstacles.all_on_column(c, m + 1, bottom, leg)) return false;
            return true;
        };
        deal_tracks(items, bottom - first + 1, fits);
        if (first > top && std::any_of(items.begin(), items.end(), [](const Item& it) { return it.left < it.right && it.track == kNoTrack; })) {
            first = top;
            deal_tracks(items, rows, fits);
        }
        for (const Item& it : items) {
            const bool straight = it.left == it.right;
            for (const auto& [l, index] : it.members) {
                if (!straight && it.track == kNoTrack) lines_[l].ok = false;
                else lines_[l].tracks[index] = straight ? kNoTrack : first + it.track;
            }
        }
    }
    return short_.empty() || insist_;
}

Polyline Planner::line_of(const Line& line) const {
    const RouteJob& job = jobs_[line.job];
    const bool down = line.step > 0;
    const CellRect& from = boxes_[job.from];
    const CellRect& to = boxes_[job.to];
    std::vector<GridPos> turns;
    turns.reserve(2 * line.tracks.size() + 2);
    turns.push_back(ax_.at(down ? ax_.last(from) + 1 : ax_.first(from) - 1, line.cols.front()));
    for (std::size_t i = 0; i < line.tracks.size(); ++i) {
        if (line.tracks[i] == kNoTrack) {
            if (line.cols[i] != line.cols[i + 1]) return {};
            continue;
        }
        turns.push_back(ax_.at(line.tracks[i], line.cols[i]));
        turns.push_back(ax_.at(line.tracks[i], line.cols[i + 1]));
    }
    turns.push_back(ax_.at(down ? ax_.first(to) - 1 : ax_.last(to) + 1, line.cols.back()));
    for (std::size_t i = 1; i < turns.size(); ++i)
        if (turns[i].row != turns[i - 1].row && turns[i].col != turns[i - 1].col) return {};
    return Polyline::through(std::move(turns));
}

ChannelLines Planner::run() {
    ChannelLines out;
    out.lines.resize(jobs_.size());
    pick_lines();
    if (lines_.empty()) return out;
    attach_ends();
    pass_ranks();
    keep_net_order();
    const bool dealt = deal_gaps();
    out.short_gaps = std::move(short_);
    if (!dealt) return out;
    for (const Line& line : lines_)
        if (line.ok) out.lines[line.job] = line_of(line);
    return out;
}

}  // namespace

ChannelLines plan_channels(const Router& router, std::span<const RouteJob> jobs, std::span<const CellRect> boxes,
                           std::span<const std::int32_t> rank, bool ranks_are_rows, bool insist) {
    return Planner(router, jobs, boxes, rank, ranks_are_rows, insist).run();
}

}  // namespace kresto
