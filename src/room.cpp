#include "room.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <charconv>
#include <limits>
#include <numeric>
#include <span>
#include <tuple>
#include <utility>

#include "disjoint_sets.h"
#include "display_width.h"
#include "scale.h"
#include "sorting.h"

namespace kresto {
namespace {

constexpr double kEps = 1e-3;     // half the extent of a point-like item, in points
constexpr std::int64_t kMargin = 3;  // blank cells around the drawing
// No gap of the plain scale is wider than this: a terminal shows nothing
// useful in more, and absurd coordinates stay a drawable size.
constexpr double kWidestGap = 400.0;

// Cells between the facing sides of neighbours across the order axis.
constexpr std::int64_t kGapBox = 4;     // two boxes: three blank columns or rows
constexpr std::int64_t kGapLabel = 3;   // a label and anything
constexpr std::int64_t kGapLine = 2;    // a passing line and anything: one blank between
constexpr std::int64_t kGapFrame = 2;   // a frame and its neighbours
constexpr std::int64_t kInsetOrder = 2; // a frame to what it holds, across the order axis
constexpr std::int64_t kInsetRank = 3;  // and along the rank axis (room for a jog)

double finite(double v) {
    if (std::isnan(v)) return 0.0;
    return std::clamp(v, -1e12, 1e12);
}

Point finite(Point p) { return {finite(p.x), finite(p.y)}; }

enum class Kind : std::uint8_t { Node, Label, Pass, Frame };

// Something that takes room, in the frame of the ranks: `a` runs across the
// ranks (the order within a rank), `b` along them; both grow with the cells.
struct Item {
    double alo = 0, ahi = 0, blo = 0, bhi = 0;
    std::int64_t sa = 0, sb = 0;  // cells it needs between its keys, per axis
    Kind kind = Kind::Node;
    std::int32_t band = -1;
};

struct Orient {
    bool lr = false;  // ranks run left to right (or right to left)
    double a(Point p) const { return lr ? -p.y : p.x; }
    double b(Point p) const { return lr ? p.x : -p.y; }
};

// Keeps lo < hi, so that a size can be asked between them.
void widen(double& lo, double& hi) {
    if (hi - lo < 2 * kEps) {
        const double c = (lo + hi) / 2;
        lo = c - kEps;
        hi = c + kEps;
    }
}

Item rect_item(Point centre, double w, double h, std::int64_t cols, std::int64_t rows,
               const Orient& o, Kind kind) {
    Item it;
    it.kind = kind;
    const double a = o.a(centre), b = o.b(centre);
    const double ea = (o.lr ? h : w) / 2, eb = (o.lr ? w : h) / 2;
    it.alo = a - ea;
    it.ahi = a + ea;
    it.blo = b - eb;
    it.bhi = b + eb;
    widen(it.alo, it.ahi);
    widen(it.blo, it.bhi);
    it.sa = std::max<std::int64_t>(0, (o.lr ? rows : cols) - 1);
    it.sb = std::max<std::int64_t>(0, (o.lr ? cols : rows) - 1);
    return it;
}

// A difference constraint on one axis: cell(to) - cell(from) >= gap.
struct Need {
    double from, to;
    std::int64_t gap;
};

// The first position of `v` whose element is not `before`, as
// std::partition_point, without branches the processor cannot predict: on
// a large drawing, the searches over its keys take a good share of the time.
template <class T, class Before>
std::size_t partition_index(std::span<const T> v, Before before) {
    std::size_t base = 0, n = v.size();
    while (n > 1) {
        const std::size_t half = n / 2;
        base = before(v[base + half]) ? base + half : base;
        n -= half;
    }
    return base + (n == 1 && before(v[base]) ? 1 : 0);
}

// Values in runs by their bucket, each run in the order the values came:
// bucket k holds values[first[k], first[k + 1]).
template <class T>
struct Buckets {
    std::vector<std::size_t> first;
    std::vector<T> values;
    std::span<T> operator[](std::size_t k) { return {values.data() + first[k], first[k + 1] - first[k]}; }
    std::span<const T> operator[](std::size_t k) const {
        return {values.data() + first[k], first[k + 1] - first[k]};
    }
};

// `tagged`: (bucket, value) pairs, every bucket below `buckets`.
template <class T>
Buckets<T> in_buckets(std::size_t buckets, const std::vector<std::pair<std::size_t, T>>& tagged) {
    Buckets<T> out{std::vector<std::size_t>(buckets + 1, 0), std::vector<T>(tagged.size())};
    for (const auto& [b, v] : tagged) ++out.first[b + 1];
    for (std::size_t k = 0; k < buckets; ++k) out.first[k + 1] += out.first[k];
    std::vector<std::size_t> next(out.first.begin(), out.first.end() - 1);
    for (const auto& [b, v] : tagged) out.values[next[b]++] = v;
    return out;
}

// The constraints of one axis against its sorted keys, grouped by the key
// they end at (their order within a group does not matter: the sweep takes
// the largest). Made once; when only the gaps change, the axis is solved
// again from here.
struct AxisPlan {
    std::vector<double> keys;  // sorted, each once
    struct Edge {
        std::size_t from;  // key
        std::size_t need;  // its index among the needs
    };
    Buckets<Edge> ending;  // bucket j: the constraints ending at key j
};

AxisPlan plan_axis(std::vector<double> keys, const std::vector<Need>& needs,
                   std::span<const std::size_t> only = {}) {
    keys = sorted_distinct(std::move(keys));
    AxisPlan plan;
    const std::span<const double> sorted(keys);
    // Nearly every end is a key itself: such an end is found by its bits in
    // a small open-addressed table, any other by a search. (Not when a key
    // is not a number: the search then decides as it does without them.)
    const bool hashed = std::none_of(keys.begin(), keys.end(), [](double k) { return std::isnan(k); });
    const int bits = std::bit_width(keys.size() * 2);
    const std::size_t mask = (std::size_t{1} << bits) - 1;
    constexpr std::uint32_t kVacant = std::numeric_limits<std::uint32_t>::max();
    auto slot_of = [&](std::uint64_t b) {
        return static_cast<std::size_t>((b * 0x9E3779B97F4A7C15u) >> (64 - bits)) & mask;
    };
    std::vector<std::pair<std::uint64_t, std::uint32_t>> table;
    if (hashed && !keys.empty() && keys.size() < kVacant) {
        table.assign(mask + 1, {0, kVacant});
        for (std::size_t j = 0; j < keys.size(); ++j) {
            const auto b = std::bit_cast<std::uint64_t>(keys[j]);
            std::size_t s = slot_of(b);
            while (table[s].second != kVacant) s = (s + 1) & mask;
            table[s] = {b, static_cast<std::uint32_t>(j)};
        }
    }
    auto index = [&](double v) {
        if (!table.empty()) {
            const auto b = std::bit_cast<std::uint64_t>(v);
            for (std::size_t s = slot_of(b); table[s].second != kVacant; s = (s + 1) & mask)
                if (table[s].first == b) return static_cast<std::size_t>(table[s].second);
        }
        return partition_index(sorted, [v](double k) { return k < v; });
    };
    std::vector<std::pair<std::size_t, AxisPlan::Edge>> found;
    found.reserve(only.empty() ? needs.size() : only.size());
    auto add = [&](std::size_t i) {
        const std::size_t f = index(needs[i].from), t = index(needs[i].to);
        if (f < t && t < keys.size()) found.push_back({t, {f, i}});
    };
    if (only.empty())
        for (std::size_t i = 0; i < needs.size(); ++i) add(i);
    else
        for (std::size_t i : only) add(i);
    plan.ending = in_buckets(keys.size(), found);
    plan.keys = std::move(keys);
    return plan;
}

// The gap a need asks for: the first needs take theirs from `first_gaps`.
std::int64_t need_gap(const std::vector<Need>& needs, std::span<const std::int64_t> first_gaps, std::size_t need) {
    return need < first_gaps.size() ? first_gaps[need] : needs[need].gap;
}

// Solves the constraints of one axis by a sweep over the sorted keys (every
// constraint points forwards); between keys the plain scale holds, or, at
// `scale` 0, nothing: each key as near the one before as its constraints let,
// and, where `floor` gives it one, at or after its cell there.
std::vector<std::int64_t> sweep_forwards(const AxisPlan& plan, const std::vector<Need>& needs,
                                         std::span<const std::int64_t> first_gaps, double scale,
                                         std::span<const std::int64_t> floor = {}) {
    const std::vector<double>& keys = plan.keys;
    std::vector<std::int64_t> cells(keys.size(), 0);
    for (std::size_t j = 0; j < keys.size(); ++j) {
        std::int64_t c = 0;
        if (j > 0) {
            const double step = scale > 0 ? std::round((keys[j] - keys[j - 1]) / scale) : 0.0;
            c = cells[j - 1] + static_cast<std::int64_t>(std::min(step, kWidestGap));
        }
        if (j < floor.size()) c = std::max(c, floor[j]);
        for (const AxisPlan::Edge& e : plan.ending[j]) c = std::max(c, cells[e.from] + need_gap(needs, first_gaps, e.need));
        cells[j] = c;
    }
    return cells;
}

// The greatest cells of the axis that keep every key at or before its cell
// in `most` (the longest paths back from them), as the constraints sweep
// backwards over the sorted keys.
std::vector<std::int64_t> sweep_backwards(const AxisPlan& plan, const std::vector<Need>& needs,
                                          std::span<const std::int64_t> first_gaps, std::vector<std::int64_t> most) {
    for (std::size_t j = most.size(); j-- > 0;) {
        if (j + 1 < most.size()) most[j] = std::min(most[j], most[j + 1]);
        for (const AxisPlan::Edge& e : plan.ending[j])
            most[e.from] = std::min(most[e.from], most[j] - need_gap(needs, first_gaps, e.need));
    }
    return most;
}

// Solves one axis at the plain scale between keys.
AxisMap solve_axis(const AxisPlan& plan, const std::vector<Need>& needs, std::span<const std::int64_t> first_gaps,
                   double scale) {
    AxisMap map;
    map.scale = scale;
    map.cells = sweep_forwards(plan, needs, first_gaps, scale);
    map.keys = plan.keys;
    map.index_keys();
    return map;
}

constexpr std::int64_t kNoCell = std::numeric_limits<std::int64_t>::min();

// One group's cells packed within `width`, given the least cells its gaps
// allow: each key where `wanted` puts it (kNoCell: where the plain map puts
// it, scaled to `width`), or as near as the group's gaps let (between the
// least and the greatest that keep every key within `width`), balanced
// between pushing on from the left and from the right, so that what needs
// more room than its share grows about its middle; then `spread` of the way
// back to the plain map.
std::vector<std::int64_t> packed_cells(const AxisPlan& plan, const std::vector<Need>& needs,
                                       std::span<const std::int64_t> first_gaps, const AxisMap& plain,
                                       std::span<const std::int64_t> least, std::int64_t width, double spread,
                                       std::span<const std::int64_t> wanted) {
    const std::size_t n = plan.keys.size();
    const std::vector<std::int64_t> most =
        sweep_backwards(plan, needs, first_gaps, std::vector<std::int64_t>(n, width));
    const double plain_width = plain.cells.empty() ? 0.0 : static_cast<double>(plain.cells.back());
    const double ratio = plain_width > 0 ? static_cast<double>(width) / plain_width : 0.0;
    std::vector<std::int64_t> wish(n);
    for (std::size_t j = 0; j < n; ++j) {
        const auto c = j < wanted.size() && wanted[j] != kNoCell
                           ? wanted[j]
                           : static_cast<std::int64_t>(std::clamp(std::round(plain.at(plan.keys[j]) * ratio), -1e15, 1e15));
        wish[j] = std::clamp(c, least[j], std::max(least[j], most[j]));
    }
    // Pushed on rightwards where the gaps ask (each stays at or before its
    // most), and leftwards (each stays at or after its least).
    const std::vector<std::int64_t> right = sweep_forwards(plan, needs, first_gaps, 0.0, wish);
    const std::vector<std::int64_t> left = sweep_backwards(plan, needs, first_gaps, std::move(wish));
    // Both are solutions, and so is any point between them rounded down alike.
    const double s = std::clamp(spread, 0.0, 1.0);
    std::vector<std::int64_t> cells(n);
    for (std::size_t j = 0; j < n; ++j) {
        const double packed = std::floor(static_cast<double>(left[j] + right[j]) / 2.0);
        cells[j] = static_cast<std::int64_t>(std::floor(s * plain.at(plan.keys[j]) + (1.0 - s) * packed));
    }
    return cells;
}

// The `a` of the polyline where it first crosses b = `at`, if it does.
std::optional<double> a_at(std::span<const Point> line, const Orient& o, double at) {
    for (std::size_t i = 1; i < line.size(); ++i) {
        const double b1 = o.b(line[i - 1]), b2 = o.b(line[i]);
        if ((b1 - at) * (b2 - at) > 0 || b1 == b2) continue;
        const double t = (at - b1) / (b2 - b1);
        return o.a(line[i - 1]) + t * (o.a(line[i]) - o.a(line[i - 1]));
    }
    return std::nullopt;
}

std::int64_t gap_between(Kind l, Kind r) {
    if (l == Kind::Pass || r == Kind::Pass) return kGapLine;
    if (l == Kind::Frame || r == Kind::Frame) return kGapFrame;
    if (l == Kind::Label || r == Kind::Label) return kGapLabel;
    return kGapBox;
}

std::int64_t density(std::vector<std::pair<double, int>>& events) {
    std::sort(events.begin(), events.end(), [](const auto& l, const auto& r) {
        return l.first < r.first || (l.first == r.first && l.second > r.second);
    });
    std::int64_t cur = 0, best = 0;
    for (const auto& [pos, d] : events) {
        cur += d;
        best = std::max(best, cur);
    }
    return best;
}

}  // namespace

double AxisMap::at(double p) const {
    p = finite(p);
    if (keys.empty()) return p / scale;
    if (p <= keys.front()) return static_cast<double>(cells.front()) - (keys.front() - p) / scale;
    if (p >= keys.back()) return static_cast<double>(cells.back()) + (p - keys.back()) / scale;
    // The first key beyond p: searched for among all keys, or only among
    // those from the cut before p's part to the cut after it (one part to
    // spare on each side for rounding) once the keys around show it is there.
    std::size_t first = 0, last = keys.size();
    if (cuts.size() >= 2) {
        const std::size_t parts = cuts.size() - 1;
        const double at_part = (p - keys.front()) / (keys.back() - keys.front()) * static_cast<double>(parts);
        const auto part = static_cast<std::size_t>(std::clamp(at_part, 0.0, static_cast<double>(parts - 1)));
        const std::size_t from = cuts[part == 0 ? 0 : part - 1];
        const std::size_t to = std::min<std::size_t>(cuts[std::min(part + 2, parts)], keys.size());
        if ((from == 0 || keys[from - 1] <= p) && (to == keys.size() || p < keys[to])) {
            first = from;
            last = to;
        }
    }
    const std::size_t j =
        first + partition_index(std::span<const double>(keys).subspan(first, last - first),
                                [p](double k) { return k <= p; });
    const double t = (p - keys[j - 1]) / (keys[j] - keys[j - 1]);
    return static_cast<double>(cells[j - 1]) + t * static_cast<double>(cells[j] - cells[j - 1]);
}

std::int64_t AxisMap::cell(double p) const { return saturate_i64(std::round(at(p))); }

double BandMaps::at(double across, double along) const {
    const std::size_t n = std::min(lo.size(), hi.size());
    if (n == 0) return maps.front().at(across);
    // The first band that does not end before `along`: it holds `along`,
    // or `along` lies in the channel before it.
    const auto k = static_cast<std::size_t>(std::lower_bound(hi.begin(), hi.begin() + static_cast<std::ptrdiff_t>(n), along) - hi.begin());
    if (k == n) return of_band(n - 1).at(across);
    if (k == 0 || !(along < lo[k]) || group[k - 1] == group[k]) return of_band(k).at(across);
    const double t = (along - hi[k - 1]) / (lo[k] - hi[k - 1]);
    return (1.0 - t) * of_band(k - 1).at(across) + t * of_band(k).at(across);
}

CellPoint Room::at(Point p) const {
    if (bands.empty()) return {x.at(p.x), y.at(-p.y)};
    if (ranks_are_rows) return {bands.at(p.x, -p.y), y.at(-p.y)};
    return {x.at(p.x), bands.at(-p.y, p.x)};
}

void AxisMap::index_keys() {
    cuts.clear();
    constexpr std::size_t kFewKeys = 32;  // a plain search is as quick
    if (keys.size() < kFewKeys || keys.size() >= std::numeric_limits<std::uint32_t>::max() ||
        !std::isfinite(keys.front()) || !std::isfinite(keys.back()) || !(keys.front() < keys.back()))
        return;
    // One part a key, each cut counting the keys at or before it.
    const std::size_t parts = keys.size();
    cuts.resize(parts + 1);
    std::size_t j = 0;
    for (std::size_t k = 0; k <= parts; ++k) {
        const double cut = k == parts ? keys.back()
                                      : keys.front() + (keys.back() - keys.front()) *
                                                           (static_cast<double>(k) / static_cast<double>(parts));
        while (j < keys.size() && keys[j] <= cut) ++j;
        cuts[k] = static_cast<std::uint32_t>(j);
    }
}

std::optional<Point> parse_point(std::string_view text) {
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    double x = 0, y = 0;
    auto trim = [](std::string_view s) {
        while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
        while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
        return s;
    };
    const std::string_view xs = trim(text.substr(0, comma));
    std::string_view ys = trim(text.substr(comma + 1));
    if (const std::size_t c2 = ys.find(','); c2 != std::string_view::npos) ys = trim(ys.substr(0, c2));
    const auto rx = std::from_chars(xs.data(), xs.data() + xs.size(), x);
    const auto ry = std::from_chars(ys.data(), ys.data() + ys.size(), y);
    if (rx.ec != std::errc() || ry.ec != std::errc()) return std::nullopt;
    return finite(Point{x, y});
}

void spline_polyline(const Edge& edge, std::vector<Point>& out) {
    const auto& p = edge.points;
    if (edge.start) out.push_back(finite(*edge.start));
    if (p.size() >= 4 && (p.size() - 1) % 3 == 0) {
        out.push_back(finite(p[0]));
        for (std::size_t i = 0; i + 3 < p.size(); i += 3) {
            const Point q0 = finite(p[i]), q1 = finite(p[i + 1]), q2 = finite(p[i + 2]),
                        q3 = finite(p[i + 3]);
            for (int k = 1; k <= 4; ++k) {
                const double t = k / 4.0, s = 1 - t;
                const double w0 = s * s * s, w1 = 3 * s * s * t, w2 = 3 * s * t * t, w3 = t * t * t;
                out.push_back({w0 * q0.x + w1 * q1.x + w2 * q2.x + w3 * q3.x,
                               w0 * q0.y + w1 * q1.y + w2 * q2.y + w3 * q3.y});
            }
        }
    } else {
        for (const Point& q : p) out.push_back(finite(q));
    }
    if (edge.end) out.push_back(finite(*edge.end));
}


// ---------------------------------------------------------------- the plan

struct NodeSpot {
    Point centre;
    double half_w = 0, half_h = 0;  // in points
};

struct RoomPlan::Parts {
    Orient o;
    double sx = 8.0, sy = 8.0;  // the plain scale: points a column, points a row
    // The needs of each axis; the first of each are the nodes' own, one a
    // node, whose gaps follow the boxes' sizes.
    std::vector<Need> na, nb;
    AxisPlan plan_a, plan_b;
    // Packing band by band: the band each need across the ranks is about,
    // each band's extent along the ranks and its group (the bands that
    // frames hold together), and the first band each framed cluster covers.
    std::vector<std::int32_t> na_band;
    std::vector<double> band_lo, band_hi;
    std::vector<std::uint32_t> band_group;
    std::uint32_t groups = 0;
    std::vector<std::int32_t> frame_band;
    // The lines passing through bands, each line's in the order of its bands.
    struct Passing {
        std::int32_t band;
        std::size_t edge;
        double alo, ahi;
    };
    std::vector<Passing> passing;
    std::vector<NodeSpot> nodes;
    std::vector<std::optional<BoundingBox>> frames;  // per framed cluster, in points
    std::vector<std::int32_t> rank;
    std::shared_ptr<const Splines> lines;
};

namespace {

// The plain scale: the classic one, at which every box fits the room
// Graphviz gave its node (a label and its border with a blank on each side
// across, its line and border rows along; at least 4 points a cell, rows at
// most twice as tall as columns). Gaps that need more get it from the plan.
std::pair<double, double> plain_scale(std::span<const Node> nodes, std::span<const NodeLook> looks) {
    constexpr double kNone = std::numeric_limits<double>::max();
    constexpr double kMinScale = 4.0;
    double col_best = kNone, row_best = kNone;
    for (std::size_t i = 0; i < std::min(nodes.size(), looks.size()); ++i) {
        const double col = nodes[i].width / (static_cast<double>(looks[i].label.width) + 4.0);
        if (col < col_best) col_best = col;  // not-a-number never compares less
        const double row = nodes[i].height / 3.0;
        if (row < row_best) row_best = row;
    }
    const double x = col_best == kNone ? kMinScale : std::max(col_best, kMinScale);
    return {x, std::max(kMinScale, std::min(2.0 * x, row_best))};
}

struct Band {
    double blo, bhi;
};

struct FrameBox {
    double alo, ahi, blo, bhi;
};

// Gathers what takes room, in the frame of the ranks, and the least cells
// between the keys of each axis that it needs.
class Planner {
public:
    Planner(const LayoutGraph& graph, const Semantics& looks, std::int64_t extra, RoomPlan::Parts& out)
        : graph_(graph), looks_(looks), extra_(extra), out_(out), n_nodes_(graph.nodes.size()) {}

    void run() {
        gather_items();
        find_bands();
        add_passing_lines();
        find_frames();
        item_needs();
        frame_needs();
        band_needs();
        channel_needs();
        group_bands();
        out_.plan_a = plan_axis(std::move(ka_), out_.na);
        out_.plan_b = plan_axis(std::move(kb_), out_.nb);
    }

private:
    void gather_items();
    void add_label(const TextBlock& text, std::optional<Point> at);
    void find_bands();
    void add_passing_lines();
    void find_frames();
    void item_needs();
    void frame_needs();
    void frame_across(const FrameBox& f, std::int32_t band, std::span<const std::pair<double, std::size_t>> across);
    void band_needs();
    void channel_needs();
    void channel_spans(std::vector<std::pair<std::size_t, std::pair<std::int64_t, std::pair<double, double>>>>& out) const;
    void group_bands();
    // A need across the ranks, about band `band`.
    void need_across(Need need, std::int32_t band) {
        out_.na.push_back(need);
        out_.na_band.push_back(band);
    }
    // Bands a and b held together (nothing when either is no band).
    void join(std::int32_t a, std::int32_t b);
    // The bands a frame covers: [first, last), and the first alone when it
    // covers none.
    std::pair<std::size_t, std::size_t> frame_bands(const FrameBox& f) const;

    const LayoutGraph& graph_;
    const Semantics& looks_;
    const std::int64_t extra_;
    RoomPlan::Parts& out_;
    const std::size_t n_nodes_;
    std::vector<Item> items_;
    std::size_t n_lined_ = 0;  // items with edges of their own: all but the frames' pieces
    std::vector<Band> bands_;
    std::vector<std::optional<FrameBox>> frames_;
    std::vector<double> ka_, kb_;
    DisjointSets held_;  // the bands frames hold together
};

// Items: nodes and edge labels (they form the bands).
void Planner::gather_items() {
    const Orient& o = out_.o;
    items_.reserve(n_nodes_ + graph_.edges.size());
    out_.nodes.reserve(n_nodes_);
    for (std::size_t i = 0; i < n_nodes_; ++i) {
        const Node& node = graph_.nodes[i];
        const NodeLook& look = looks_.nodes[i];
        items_.push_back(rect_item(finite(node.pos), finite(node.width), finite(node.height),
                                   static_cast<std::int64_t>(look.box_width),
                                   static_cast<std::int64_t>(look.box_height), o, Kind::Node));
        out_.nodes.push_back({finite(node.pos), finite(node.width) / 2, finite(node.height) / 2});
    }
    auto xlp = [](const Attrs& attrs) -> std::optional<Point> {
        const auto v = find_attr(attrs, "xlp");
        return v ? parse_point(*v) : std::nullopt;
    };
    for (std::size_t i = 0; i < n_nodes_; ++i)
        if (looks_.nodes[i].visible) add_label(looks_.nodes[i].xlabel, xlp(graph_.nodes[i].attrs));
    auto lines = std::make_shared<Splines>();
    std::size_t points = 0;
    for (const Edge& edge : graph_.edges) points += edge.points.size() + edge.points.size() / 3 + 2;
    lines->points.reserve(points);
    lines->first.reserve(graph_.edges.size() + 1);
    lines->first.push_back(0);
    for (std::size_t e = 0; e < graph_.edges.size(); ++e) {
        const Edge& edge = graph_.edges[e];
        const EdgeLook& look = looks_.edges[e];
        if (look.visible) spline_polyline(edge, lines->points);
        lines->first.push_back(lines->points.size());
        if (!look.visible) continue;
        add_label(look.label(), edge.label_pos);
        add_label(look.xlabel(), xlp(edge.attrs));
        // Head and tail labels find room beside the ends of their line: as
        // items they would tie the ranks of neighbouring nodes together.
    }
    out_.lines = std::move(lines);
}

// Room for a label where Graphviz put it: about the room it needs at the plain scale.
void Planner::add_label(const TextBlock& text, std::optional<Point> at) {
    if (text.empty() || !at) return;
    const double sx = out_.sx, sy = out_.sy;
    const auto cols = static_cast<std::int64_t>(text.width) + 2;
    const auto rows = static_cast<std::int64_t>(text.height);
    items_.push_back(rect_item(finite(*at), static_cast<double>(cols) * sx, static_cast<double>(rows) * sy, cols,
                               rows, out_.o, Kind::Label));
}

// Bands: runs of items overlapping along the rank axis.
void Planner::find_bands() {
    const std::size_t n = items_.size();
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t l, std::size_t r) {
        return items_[l].blo < items_[r].blo || (items_[l].blo == items_[r].blo && l < r);
    });
    for (std::size_t i : order) {
        Item& it = items_[i];
        if (bands_.empty() || it.blo >= bands_.back().bhi - kEps) bands_.push_back({it.blo, it.bhi});
        bands_.back().bhi = std::max(bands_.back().bhi, it.bhi);
        it.band = static_cast<std::int32_t>(bands_.size() - 1);
    }
    out_.rank.resize(n_nodes_);
    for (std::size_t i = 0; i < n_nodes_; ++i) out_.rank[i] = items_[i].band;
}

// Lines passing through a band they do not end in, and loops beside their node.
void Planner::add_passing_lines() {
    const Orient& o = out_.o;
    for (std::size_t e = 0; e < graph_.edges.size(); ++e) {
        const std::span<const Point> line = out_.lines->of(e);
        if (line.empty()) continue;
        const Edge& edge = graph_.edges[e];
        if (edge.tail >= n_nodes_ || edge.head >= n_nodes_) continue;
        const std::int32_t t = items_[edge.tail].band, h = items_[edge.head].band;
        if (edge.tail == edge.head) {
            double amax = items_[edge.tail].ahi;
            for (const Point& p : line) amax = std::max(amax, o.a(p));
            Item pass;
            pass.kind = Kind::Pass;
            pass.alo = amax + kEps;
            pass.ahi = amax + 3 * kEps;
            pass.blo = pass.bhi = (items_[edge.tail].blo + items_[edge.tail].bhi) / 2;
            pass.band = t;
            items_.push_back(pass);
            continue;
        }
        for (std::int32_t k = std::min(t, h) + 1; k < std::max(t, h); ++k) {
            const Band& band = bands_[static_cast<std::size_t>(k)];
            const double mid = (band.blo + band.bhi) / 2;
            const auto a = a_at(line, o, mid);
            if (!a) continue;
            Item pass;
            pass.kind = Kind::Pass;
            pass.alo = *a - kEps;
            pass.ahi = *a + kEps;
            pass.blo = pass.bhi = mid;
            pass.band = k;
            items_.push_back(pass);
            out_.passing.push_back({k, e, pass.alo, pass.ahi});
        }
    }
}

// Frames: the drawn clusters' boxes in the frame of the ranks.
void Planner::find_frames() {
    const Orient& o = out_.o;
    const auto& clusters = framed_clusters(graph_);
    frames_.resize(clusters.size());
    out_.frames.assign(clusters.size(), std::nullopt);
    out_.frame_band.assign(clusters.size(), -1);
    held_ = DisjointSets(bands_.size());
    for (std::size_t c = 0; c < clusters.size(); ++c) {
        if (!looks_.clusters[c].visible) continue;
        const BoundingBox& bb = clusters[c].bb;
        const Point p1 = finite(Point{bb.llx, bb.lly}), p2 = finite(Point{bb.urx, bb.ury});
        FrameBox f{std::min(o.a(p1), o.a(p2)), std::max(o.a(p1), o.a(p2)), std::min(o.b(p1), o.b(p2)),
                   std::max(o.b(p1), o.b(p2))};
        widen(f.alo, f.ahi);
        widen(f.blo, f.bhi);
        frames_[c] = f;
        const auto [first, last] = frame_bands(f);
        out_.frame_band[c] = static_cast<std::int32_t>(first);
        for (std::size_t k = first + 1; k < last; ++k) join(static_cast<std::int32_t>(first), static_cast<std::int32_t>(k));
        out_.frames[c] = BoundingBox{std::min(p1.x, p2.x), std::min(p1.y, p2.y), std::max(p1.x, p2.x),
                                     std::max(p1.y, p2.y)};
    }
    n_lined_ = items_.size();
}

std::pair<std::size_t, std::size_t> Planner::frame_bands(const FrameBox& f) const {
    if (bands_.empty()) return {0, 0};
    const auto first = static_cast<std::size_t>(
        std::lower_bound(bands_.begin(), bands_.end(), f.blo, [](const Band& b, double v) { return b.bhi < v; }) -
        bands_.begin());
    if (first == bands_.size()) return {first - 1, first};
    std::size_t last = first;
    while (last < bands_.size() && bands_[last].blo <= f.bhi) ++last;
    return {first, std::max(last, first + 1)};
}

void Planner::join(std::int32_t a, std::int32_t b) {
    if (a < 0 || b < 0 || static_cast<std::size_t>(a) >= held_.size() || static_cast<std::size_t>(b) >= held_.size())
        return;
    held_.join(static_cast<std::size_t>(a), static_cast<std::size_t>(b));
}

// Each band's extent and group, the groups numbered in the bands' order.
void Planner::group_bands() {
    out_.band_lo.resize(bands_.size());
    out_.band_hi.resize(bands_.size());
    out_.band_group.assign(bands_.size(), 0);
    std::vector<std::uint32_t> number(bands_.size(), std::numeric_limits<std::uint32_t>::max());
    std::uint32_t groups = 0;
    for (std::size_t k = 0; k < bands_.size(); ++k) {
        out_.band_lo[k] = bands_[k].blo;
        out_.band_hi[k] = bands_[k].bhi;
        std::uint32_t& g = number[held_.root(k)];
        if (g == std::numeric_limits<std::uint32_t>::max()) g = groups++;
        out_.band_group[k] = g;
    }
    out_.groups = groups;
}

// Every item's own size, on both axes (a passing line has none along the ranks).
void Planner::item_needs() {
    ka_.reserve(2 * items_.size());
    kb_.reserve(2 * items_.size());
    for (std::size_t i = 0; i < n_lined_; ++i) {
        const Item& it = items_[i];
        ka_.push_back(it.alo);
        ka_.push_back(it.ahi);
        if (it.kind != Kind::Pass) {
            kb_.push_back(it.blo);
            kb_.push_back(it.bhi);
            out_.nb.push_back({it.blo, it.bhi, it.sb});
        }
        need_across({it.alo, it.ahi, it.sa}, it.band);
    }
}

// Frames keep what they hold inside them and their neighbours off them, and
// take one item in each band they cover.
void Planner::frame_needs() {
    // The lined items in order of where they begin on the order axis: a
    // frame has to do only with the items across from it, which begin less
    // than the widest item before it. With a value that cannot be ordered,
    // every frame looks at every item.
    std::vector<std::pair<double, std::size_t>> by_a(n_lined_);
    double widest = 0;
    bool ordered = true;
    for (std::size_t i = 0; i < n_lined_; ++i) {
        by_a[i] = {items_[i].alo, i};
        widest = std::max(widest, items_[i].ahi - items_[i].alo);
        ordered = ordered && std::isfinite(items_[i].alo) && std::isfinite(items_[i].ahi);
    }
    if (ordered) std::sort(by_a.begin(), by_a.end());
    auto across = [&](const FrameBox& f) -> std::span<const std::pair<double, std::size_t>> {
        if (!ordered) return by_a;
        const double from = f.alo - widest - 1;
        const auto first = std::lower_bound(by_a.begin(), by_a.end(), from,
                                            [](const auto& e, double v) { return e.first < v; });
        const auto last = std::lower_bound(first, by_a.end(), f.ahi,
                                           [](const auto& e, double v) { return e.first < v; });
        return {first, last};
    };
    std::vector<Need>& nb = out_.nb;
    for (std::size_t c = 0; c < frames_.size(); ++c) {
        if (!frames_[c]) continue;
        const FrameBox& f = *frames_[c];
        const std::int32_t fb = out_.frame_band[c];
        ka_.push_back(f.alo);
        ka_.push_back(f.ahi);
        kb_.push_back(f.blo);
        kb_.push_back(f.bhi);
        // The top edge holds the label: " label " between the corners.
        const auto label = static_cast<std::int64_t>(display_width(looks_.clusters[c].label));
        if (label > 0) {
            if (out_.o.lr) nb.push_back({f.blo, f.bhi, label + 4});
            else need_across({f.alo, f.ahi, label + 4}, fb);
        }
        frame_across(f, fb, across(f));
        for (std::size_t d = 0; d < frames_.size(); ++d) {
            if (d == c || !frames_[d]) continue;
            const FrameBox& g = *frames_[d];
            // (Each test whole, without a branch on its parts: most frames
            // have nothing to do with each other, and then one branch
            // tells.)
            const bool below = (g.alo < f.ahi) & (g.ahi > f.alo) & (f.bhi <= g.blo);
            const bool after = (g.blo < f.bhi) & (g.bhi > f.blo) & (f.ahi <= g.alo);
            const bool inside = (g.alo > f.alo) & (g.ahi < f.ahi) & (g.blo > f.blo) & (g.bhi < f.bhi);
            if (!(below | after | inside)) continue;
            if (below) nb.push_back({f.bhi, g.blo, kGapFrame + 1});
            if (after) {
                need_across({f.ahi, g.alo, kGapFrame + 1}, fb);
                join(fb, out_.frame_band[d]);
            }
            if (inside) {
                need_across({f.alo, g.alo, kGapFrame}, fb);
                need_across({g.ahi, f.ahi, kGapFrame}, fb);
                nb.push_back({f.blo, g.blo, kGapFrame});
                nb.push_back({g.bhi, f.bhi, kGapFrame});
            }
        }
        // One item in each band it covers, so that neighbours keep off it.
        const auto first = std::lower_bound(bands_.begin(), bands_.end(), f.blo,
                                            [](const Band& b, double v) { return b.bhi < v; });
        for (auto it = first; it != bands_.end() && it->blo <= f.bhi; ++it) {
            Item fr;
            fr.kind = Kind::Frame;
            fr.alo = f.alo;
            fr.ahi = f.ahi;
            fr.blo = std::max(f.blo, it->blo);
            fr.bhi = std::min(f.bhi, it->bhi);
            fr.band = static_cast<std::int32_t>(it - bands_.begin());
            items_.push_back(fr);
        }
    }
}

// A frame and the items across from it: those inside keep its insets, those
// above or below it a blank row.
void Planner::frame_across(const FrameBox& f, std::int32_t band,
                           std::span<const std::pair<double, std::size_t>> across) {
    const std::int64_t rank_inset = kInsetRank + extra_;
    std::vector<Need>& nb = out_.nb;
    for (const auto& [alo, i] : across) {
        const Item& it = items_[i];
        const double ca = (it.alo + it.ahi) / 2, cb = (it.blo + it.bhi) / 2;
        if (ca <= f.alo || ca >= f.ahi || cb <= f.blo || cb >= f.bhi) {
            // Above or below the frame and across from it: a blank row between.
            if (it.kind != Kind::Pass && it.alo < f.ahi && it.ahi > f.alo) {
                if (it.bhi <= f.blo) nb.push_back({it.bhi, f.blo, kGapFrame});
                else if (it.blo >= f.bhi) nb.push_back({f.bhi, it.blo, kGapFrame});
            }
            continue;
        }
        join(band, it.band);
        need_across({f.alo, it.alo, kInsetOrder}, it.band);
        need_across({it.ahi, f.ahi, kInsetOrder}, it.band);
        if (it.kind != Kind::Pass) {
            nb.push_back({f.blo, it.blo, rank_inset});
            nb.push_back({it.bhi, f.bhi, rank_inset});
        }
    }
}

// Order axis: in each band, every item keeps its gap from the nearest one
// before it, and from the nearest box before it.
void Planner::band_needs() {
    std::vector<std::pair<std::size_t, std::size_t>> in_band;
    in_band.reserve(items_.size());
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].band >= 0) in_band.push_back({static_cast<std::size_t>(items_[i].band), i});
    const Buckets<std::size_t> members = in_buckets(bands_.size(), in_band);
    std::vector<std::pair<double, std::size_t>> ends, box_ends;
    auto before = [&](const std::vector<std::pair<double, std::size_t>>& v, double lo) -> std::optional<std::size_t> {
        const std::pair<double, std::size_t> key{lo, 0};
        const std::size_t pos = partition_index(std::span<const std::pair<double, std::size_t>>(v),
                                                [&](const auto& e) { return e < key; });
        if (pos == 0) return std::nullopt;
        return v[pos - 1].second;
    };
    for (std::size_t k = 0; k < bands_.size(); ++k) {
        const std::span<const std::size_t> m = members[k];
        ends.clear();
        box_ends.clear();
        for (std::size_t i : m) {
            ends.push_back({items_[i].ahi, i});
            if (items_[i].kind == Kind::Node || items_[i].kind == Kind::Label) box_ends.push_back({items_[i].ahi, i});
        }
        std::sort(ends.begin(), ends.end());
        std::sort(box_ends.begin(), box_ends.end());
        for (std::size_t i : m) {
            const Item& it = items_[i];
            for (const auto* list : {&ends, &box_ends}) {
                const auto p = before(*list, it.alo - kEps / 2);
                if (!p) continue;
                const Item& prev = items_[*p];
                need_across({prev.ahi, it.alo, gap_between(prev.kind, it.kind) + extra_}, static_cast<std::int32_t>(k));
            }
        }
    }
}

// The spans of every channel between bands, as lines cross it: (channel,
// (key, span)). Lines of one source or one target share a key, and may share
// a track; lines without a single arrowhead have a key each.
void Planner::channel_spans(
    std::vector<std::pair<std::size_t, std::pair<std::int64_t, std::pair<double, double>>>>& out) const {
    const Orient& o = out_.o;
    const std::size_t channels = bands_.size() - 1;
    for (std::size_t e = 0; e < graph_.edges.size(); ++e) {
        const std::span<const Point> line = out_.lines->of(e);
        if (line.size() < 2) continue;
        const Edge& edge = graph_.edges[e];
        const bool ends_ok = edge.tail < n_nodes_ && edge.head < n_nodes_;
        for (std::size_t s = 1; s < line.size(); ++s) {
            const double b1 = o.b(line[s - 1]), b2 = o.b(line[s]);
            const double a1 = o.a(line[s - 1]), a2 = o.a(line[s]);
            const double lo = std::min(b1, b2), hi = std::max(b1, b2);
            // channel k lies between bands[k].bhi and bands[k + 1].blo
            auto k = static_cast<std::size_t>(
                std::lower_bound(bands_.begin(), bands_.end() - 1, lo, [](const Band& b, double v) { return b.bhi < v; }) -
                bands_.begin());
            if (k > 0) --k;
            for (; k < channels && bands_[k].bhi <= hi; ++k) {
                const double c0 = bands_[k].bhi, c1 = bands_[k + 1].blo;
                if (c1 <= c0 || hi < c0 || lo > c1) continue;
                auto a_of = [&](double b) {
                    if (b2 == b1) return a1;
                    const double t = std::clamp((b - b1) / (b2 - b1), 0.0, 1.0);
                    return a1 + t * (a2 - a1);
                };
                const double x1 = a_of(std::clamp(b1, c0, c1)), x2 = a_of(std::clamp(b2, c0, c1));
                std::int64_t key = static_cast<std::int64_t>(e) * 4 + 2;
                const EdgeLook& look = looks_.edges[e];
                if (ends_ok && look.arrow_head != look.arrow_tail) {
                    const auto kk = static_cast<std::int32_t>(k);
                    const std::int32_t tb = items_[edge.tail].band, hb = items_[edge.head].band;
                    if (tb == kk || tb == kk + 1) key = static_cast<std::int64_t>(edge.tail) * 4;
                    else if (hb == kk || hb == kk + 1) key = static_cast<std::int64_t>(edge.head) * 4 + 1;
                }
                out.push_back({k, {key, {std::min(x1, x2), std::max(x1, x2)}}});
            }
        }
    }
}

// Rank axis: each channel between bands holds its horizontal tracks.
void Planner::channel_needs() {
    if (bands_.size() <= 1) return;
    const std::size_t channels = bands_.size() - 1;
    using Span = std::pair<std::int64_t, std::pair<double, double>>;
    std::vector<std::pair<std::size_t, Span>> crossings;
    channel_spans(crossings);
    std::vector<double> frame_b;
    for (const auto& f : frames_) {
        if (!f) continue;
        frame_b.push_back(f->blo);
        frame_b.push_back(f->bhi);
    }
    std::sort(frame_b.begin(), frame_b.end());
    frame_b.erase(std::unique(frame_b.begin(), frame_b.end()), frame_b.end());
    Buckets<Span> spans = in_buckets(channels, crossings);
    std::vector<std::pair<double, int>> events;
    std::vector<Need>& nb = out_.nb;
    for (std::size_t k = 0; k < channels; ++k) {
        // Each key's lines from the least to the greatest of their spans'
        // ends: in runs by key (most often they come so).
        const std::span<Span> sp = spans[k];
        auto by_key = [](const Span& l, const Span& r) { return l.first < r.first; };
        if (!std::is_sorted(sp.begin(), sp.end(), by_key)) std::sort(sp.begin(), sp.end(), by_key);
        events.clear();
        for (std::size_t i = 0; i < sp.size();) {
            double lo = sp[i].second.first, hi = sp[i].second.second;
            std::size_t j = i + 1;
            for (; j < sp.size() && sp[j].first == sp[i].first; ++j) {
                lo = std::min(lo, sp[j].second.first);
                hi = std::max(hi, sp[j].second.second);
            }
            if (hi - lo > 1.0) {
                events.push_back({lo, 1});
                events.push_back({hi, -1});
            }
            i = j;
        }
        const std::int64_t tracks = density(events) + 1 + extra_;  // and one to spare
        const auto f0 = std::upper_bound(frame_b.begin(), frame_b.end(), bands_[k].bhi);
        const auto f1 = std::lower_bound(frame_b.begin(), frame_b.end(), bands_[k + 1].blo);
        const std::int64_t nframes = f1 > f0 ? f1 - f0 : 0;
        nb.push_back({bands_[k].bhi, bands_[k + 1].blo, tracks + 3 + 2 * nframes});
        // A frame line in the channel keeps the channel's tracks outside it.
        for (auto f = f0; f < f1; ++f) {
            nb.push_back({bands_[k].bhi, *f, tracks + 3});
            nb.push_back({*f, bands_[k + 1].blo, tracks + 3});
        }
    }
    for (const Band& b : bands_) {
        kb_.push_back(b.blo);
        kb_.push_back(b.bhi);
    }
}

// `size` cells centred in [lo, hi], not before cell 0.
std::int64_t centred(std::int64_t lo, std::int64_t hi, std::uint64_t size) {
    const std::int64_t s = static_cast<std::int64_t>(std::min<std::uint64_t>(size, 1u << 30));
    const std::int64_t start = lo + std::max<std::int64_t>(0, (hi - lo + 1 - s) / 2);
    return std::max<std::int64_t>(start, 0);
}

// The packed maps across the ranks, one a group of bands, each within the
// widest group's least width.
BandMaps packed_bands(const RoomPlan::Parts& p, std::span<const std::int64_t> first_gaps, const AxisMap& plain,
                      double spread) {
    std::vector<std::vector<std::size_t>> needs(p.groups);
    std::vector<std::vector<double>> keys(p.groups);
    for (std::size_t i = 0; i < p.na.size(); ++i) {
        const std::int32_t band = i < p.na_band.size() ? p.na_band[i] : -1;
        const std::uint32_t g =
            band >= 0 && static_cast<std::size_t>(band) < p.band_group.size() ? p.band_group[static_cast<std::size_t>(band)] : 0;
        needs[g].push_back(i);
        keys[g].push_back(p.na[i].from);
        keys[g].push_back(p.na[i].to);
    }
    std::vector<AxisPlan> plans;
    std::vector<std::vector<std::int64_t>> least;
    plans.reserve(p.groups);
    least.reserve(p.groups);
    std::int64_t width = 0;
    for (std::uint32_t g = 0; g < p.groups; ++g) {
        // Every map spans the whole drawing, so that nothing maps beyond it.
        if (!plain.keys.empty()) {
            keys[g].push_back(plain.keys.front());
            keys[g].push_back(plain.keys.back());
        }
        plans.push_back(plan_axis(std::move(keys[g]), p.na, needs[g]));
        least.push_back(sweep_forwards(plans.back(), p.na, first_gaps, 0.0));
        if (!least.back().empty()) width = std::max(width, least.back().back());
    }
    BandMaps bands;
    bands.lo = p.band_lo;
    bands.hi = p.band_hi;
    bands.group = p.band_group;
    bands.maps.resize(p.groups);
    // The groups in the order of their bands, a line passing through one
    // band wanted where it passed the band before, when that was another
    // group's: lines run straight down as far as their gaps let them.
    std::vector<std::vector<std::size_t>> passing(p.groups);
    for (std::size_t i = 0; i < p.passing.size(); ++i) {
        const auto band = static_cast<std::size_t>(p.passing[i].band);
        if (band < p.band_group.size()) passing[p.band_group[band]].push_back(i);
    }
    std::vector<std::pair<std::int32_t, std::int64_t>> last(p.lines ? p.lines->first.size() : 0, {-2, 0});
    std::vector<std::int64_t> wanted;
    for (std::uint32_t g = 0; g < p.groups; ++g) {
        const std::vector<double>& group_keys = plans[g].keys;
        auto key = [&](double v) {
            return static_cast<std::size_t>(std::lower_bound(group_keys.begin(), group_keys.end(), v) - group_keys.begin());
        };
        wanted.assign(group_keys.size(), kNoCell);
        for (const std::size_t i : passing[g]) {
            const auto& [band, edge, alo, ahi] = p.passing[i];
            if (edge >= last.size() || last[edge].first != band - 1) continue;
            if (const std::size_t j = key(alo); j < group_keys.size()) wanted[j] = last[edge].second;
            if (const std::size_t j = key(ahi); j < group_keys.size()) wanted[j] = last[edge].second;
        }
        AxisMap& map = bands.maps[g];
        map.scale = plain.scale;
        map.cells = packed_cells(plans[g], p.na, first_gaps, plain, least[g], width, spread, wanted);
        for (const std::size_t i : passing[g]) {
            const auto& [band, edge, alo, ahi] = p.passing[i];
            if (const std::size_t j = key(alo); edge < last.size() && j < group_keys.size()) last[edge] = {band, map.cells[j]};
        }
        map.keys = std::move(plans[g].keys);
        map.index_keys();
    }
    return bands;
}

// The map across the ranks of the band of thing `i` (a node, or a frame), by
// `band`, its band of each.
const AxisMap& across_map(const Room& room, std::span<const std::int32_t> band, std::size_t i) {
    if (!room.bands.empty() && i < band.size() && band[i] >= 0 &&
        static_cast<std::size_t>(band[i]) < room.bands.group.size())
        return room.bands.of_band(static_cast<std::size_t>(band[i]));
    return room.ranks_are_rows ? room.x : room.y;
}

// The boxes of the nodes in a solved room, centred where their nodes' room is.
void place_boxes(Room& room, std::span<const NodeSpot> nodes, std::span<const NodeLook> looks,
                 std::span<const std::int32_t> rank) {
    room.boxes.resize(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const Point p = nodes[i].centre;
        const double w = std::max(nodes[i].half_w, kEps), h = std::max(nodes[i].half_h, kEps);
        CellRect r;
        r.width = looks[i].box_width;
        r.height = looks[i].box_height;
        const AxisMap& across = across_map(room, rank, i);
        const AxisMap& mx = room.ranks_are_rows ? across : room.x;
        const AxisMap& my = room.ranks_are_rows ? room.y : across;
        const std::int64_t l = mx.cell(p.x - w), rr = mx.cell(p.x + w);
        const std::int64_t t = my.cell(-(p.y + h)), bt = my.cell(-(p.y - h));
        r.col = static_cast<std::uint64_t>(centred(l, rr, r.width));
        r.row = static_cast<std::uint64_t>(centred(t, bt, r.height));
        room.boxes[i] = r;
    }
}

// The frames of the drawn clusters in a solved room; none where a frame
// would be too small to show or beside the canvas.
void place_frames(Room& room, std::span<const std::optional<BoundingBox>> frames, std::span<const std::int32_t> band) {
    room.frames.assign(frames.size(), std::nullopt);
    for (std::size_t c = 0; c < frames.size(); ++c) {
        if (!frames[c]) continue;
        const BoundingBox& bb = *frames[c];
        const AxisMap& across = across_map(room, band, c);
        const AxisMap& mx = room.ranks_are_rows ? across : room.x;
        const AxisMap& my = room.ranks_are_rows ? room.y : across;
        const std::int64_t l = mx.cell(bb.llx), r = mx.cell(bb.urx);
        const std::int64_t t = my.cell(-bb.ury), b = my.cell(-bb.lly);
        if (r - l < 2 || b - t < 2 || l < 0 || t < 0) continue;
        room.frames[c] = CellRect{static_cast<std::uint64_t>(l), static_cast<std::uint64_t>(t),
                                  static_cast<std::uint64_t>(r - l + 1), static_cast<std::uint64_t>(b - t + 1)};
    }
}

}  // namespace

RoomPlan::RoomPlan() : parts_(std::make_unique<Parts>()) {}
RoomPlan::RoomPlan(RoomPlan&&) noexcept = default;
RoomPlan& RoomPlan::operator=(RoomPlan&&) noexcept = default;
RoomPlan::~RoomPlan() = default;

RoomPlan plan_room(const LayoutGraph& graph, const Semantics& looks, std::uint64_t extra) {
    RoomPlan plan;
    RoomPlan::Parts& p = *plan.parts_;
    p.o.lr = graph.rankdir == RankDir::LR || graph.rankdir == RankDir::RL;
    std::tie(p.sx, p.sy) = plain_scale(graph.nodes, looks.nodes);
    Planner(graph, looks, static_cast<std::int64_t>(std::min<std::uint64_t>(extra, 64)), p).run();
    return plan;
}

Room RoomPlan::solve(const Semantics& looks, double spread) const {
    const Parts& p = *parts_;
    const Orient& o = p.o;
    // The nodes' own needs, for their boxes' sizes now.
    std::vector<std::int64_t> ga(p.nodes.size()), gb(p.nodes.size());
    for (std::size_t i = 0; i < p.nodes.size(); ++i) {
        const Item it = rect_item({}, 0, 0, static_cast<std::int64_t>(looks.nodes[i].box_width),
                                  static_cast<std::int64_t>(looks.nodes[i].box_height), o, Kind::Node);
        ga[i] = it.sa;
        gb[i] = it.sb;
    }
    AxisMap ma = solve_axis(p.plan_a, p.na, ga, o.lr ? p.sy : p.sx);
    BandMaps bands;
    if (spread < 1.0 && p.groups > 0) bands = packed_bands(p, ga, ma, spread);
    AxisMap mb = solve_axis(p.plan_b, p.nb, gb, o.lr ? p.sx : p.sy);
    for (auto& c : ma.cells) c += kMargin;
    for (auto& c : mb.cells) c += kMargin;
    std::int64_t amax = ma.cells.empty() ? kMargin : ma.cells.back();
    if (!bands.empty()) {
        amax = kMargin;
        for (AxisMap& m : bands.maps) {
            for (auto& c : m.cells) c += kMargin;
            if (!m.cells.empty()) amax = std::max(amax, m.cells.back());
        }
    }
    const std::int64_t bmax = mb.cells.empty() ? kMargin : mb.cells.back();

    // Back to screen axes: x -> columns, -y -> rows.
    Room room;
    room.ranks_are_rows = !o.lr;
    room.x = std::move(o.lr ? mb : ma);
    room.y = std::move(o.lr ? ma : mb);
    room.bands = std::move(bands);
    const std::int64_t cols = (o.lr ? bmax : amax) + kMargin + 1;
    const std::int64_t rows = (o.lr ? amax : bmax) + kMargin + 1;
    room.width = static_cast<std::uint64_t>(std::max<std::int64_t>(cols, 1));
    room.height = static_cast<std::uint64_t>(std::max<std::int64_t>(rows, 1));
    place_boxes(room, p.nodes, looks.nodes, p.rank);
    place_frames(room, p.frames, p.frame_band);
    room.rank = p.rank;
    room.lines = p.lines;
    return room;
}

}  // namespace kresto
