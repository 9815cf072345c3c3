#include "compaction.h"

#include <algorithm>
#include <array>
#include <bit>
#include <iterator>

#include "glyphs.h"

namespace kresto {
namespace {

// What a cell shows, as far as cutting goes.
enum Mark : std::uint8_t { kBlank, kVertical, kHorizontal, kOther };

// The strokes that run straight through a line: vertical ones through a row
// (a line's, a box's or a frame's side), horizontal ones through a column.
Mark stroke_of(char32_t c) {
    switch (c) {
    case U'│': case U'┃': case U'╎': case U'╏': case U'║': case U'┆': case U'┇': case U'┊': case U'┋': case U'∙':
        return kVertical;
    case U'─': case U'━': case U'╌': case U'╍': case U'═': case U'┄': case U'┅': case U'┈': case U'┉': case U'‥':
        return kHorizontal;
    default:
        return kOther;
    }
}

Mark mark_of(Cell cell) {
    switch (cell.kind()) {
    case CellKind::Empty:
        return kBlank;
    case CellKind::Line:
        if (cell.flags() == (Up | Down)) return kVertical;
        if (cell.flags() == (Left | Right)) return kHorizontal;
        return cell.flags() == 0 ? kBlank : kOther;
    default:
        break;
    }
    if (cell.is_continuation()) return kOther;
    const char32_t c = cell.ch();
    if (c == U' ') return kBlank;
    return stroke_of(c);
}

// The directions a line takes from a cell (Up, Down, Left, Right), by its
// line flags or its line character; none for anything else.
std::uint8_t arms_of(Cell cell) {
    if (cell.kind() == CellKind::Line) return cell.flags();
    if (cell.kind() == CellKind::Empty || cell.is_continuation()) return 0;
    switch (stroke_of(cell.ch())) {
    case kVertical: return Up | Down;
    case kHorizontal: return Left | Right;
    default: break;
    }
    return junction_directions(cell.ch());
}

// Who a cell belongs to: nothing, a line or a text, or a box or frame (the
// whole of a box, the edges of a frame), numbered from kFirstRect in the
// order they are placed.
constexpr std::uint32_t kFree = 0, kMarked = 1, kFirstRect = 2;

// A box's or frame's cells along one line: [from, to).
struct Span {
    std::uint64_t from, to;
    std::uint32_t rect;
};

// The rows of a canvas (each crossed by every column), or its columns: per
// line, bit sets over the crossing lines of what its cells hold, and the
// spans of the boxes and frames it crosses, in order.
struct Lines {
    std::uint64_t count = 0, len = 0, words = 0;  // lines, cells a line, 64-bit words a line
    // marked: any mark; stroke: a line's stroke running straight through the
    // line; rect: a box's or frame's; across: a stroke running across it.
    std::vector<std::uint64_t> marked, stroke, rect, across;
    // Line l's spans are spans[first[l], first[l + 1]), in order.
    std::vector<std::uint64_t> first;
    std::vector<Span> spans;
    // Per line, among the crossing lines that stay: its marks, and those of
    // them that are no stroke running straight through it.
    std::vector<std::uint32_t> marks, blocking;

    static constexpr std::uint64_t kNone = ~std::uint64_t{0};  // beyond the canvas's edge

    // The canvas, and whether these are its rows (else its columns).
    const CharGrid* grid = nullptr;
    bool rows = true;

    // (The sets of marks and strokes are left to be made whole, each at once.)
    Lines(std::uint64_t lines, std::uint64_t cells, const CharGrid& g, bool are_rows)
        : count(lines), len(cells), words((cells + 63) / 64), rect(lines * words), first(lines + 1, 0),
          marks(lines), blocking(lines), grid(&g), rows(are_rows) {}
    static bool bit(const std::vector<std::uint64_t>& set, std::size_t at) { return (set[at / 64] >> (at % 64)) & 1u; }
    std::size_t at(std::uint64_t line, std::uint64_t x) const { return line * words * 64 + x; }
    // Word i of a line's set (none beyond the edge).
    std::uint64_t word(const std::vector<std::uint64_t>& set, std::uint64_t line, std::uint64_t i) const {
        return line == kNone ? 0 : set[line * words + i];
    }
    Cell cell(std::uint64_t line, std::uint64_t x) const {
        if (line == kNone) return Cell::empty();
        return rows ? grid->get(line, x) : grid->get(x, line);
    }
    // A cell's line directions in the frame of these lines: kBefore and
    // kAfter toward the lines before and after it, kLower and kHigher
    // toward the crossing lines before and after it.
    static constexpr std::uint8_t kBefore = 1, kAfter = 2, kLower = 4, kHigher = 8;
    std::uint8_t arms(std::uint64_t line, std::uint64_t x) const {
        const std::uint8_t a = arms_of(cell(line, x));
        auto has = [&](std::uint8_t f, std::uint8_t to) { return (a & f) != 0 ? to : std::uint8_t{0}; };
        return rows ? has(Up, kBefore) | has(Down, kAfter) | has(Left, kLower) | has(Right, kHigher)
                    : has(Left, kBefore) | has(Right, kAfter) | has(Up, kLower) | has(Down, kHigher);
    }
    bool is_rect(std::uint64_t line, std::uint64_t x) const { return line != kNone && bit(rect, at(line, x)); }
    // Whether any cell of a line is a box's or frame's.
    bool holds_rects(std::uint64_t line) const { return line != kNone && first[line + 1] > first[line]; }
};

// Who owns the cells of one line, asked at places that mostly come in
// order: the last span that starts at or before x is searched for from
// where the search before ended, galloping forward (an exponential
// search), and from the line's start only when x goes back.
class Owners {
public:
    Owners(const Lines& ls, std::uint64_t line) : ls_(ls), line_(line) {
        if (line == Lines::kNone) return;
        begin_ = ls.spans.data() + ls.first[line];
        end_ = ls.spans.data() + ls.first[line + 1];
        after_ = begin_;
    }
    std::uint32_t at(std::uint64_t x) {
        if (line_ == Lines::kNone) return kFree;
        if (!Lines::bit(ls_.rect, ls_.at(line_, x))) return Lines::bit(ls_.marked, ls_.at(line_, x)) ? kMarked : kFree;
        if (x < last_) after_ = begin_;
        last_ = x;
        after_ = first_after(after_, x);
        return after_ == begin_ || (after_ - 1)->to <= x ? kMarked : (after_ - 1)->rect;
    }

private:
    // The first span from `from` on that starts after x.
    const Span* first_after(const Span* from, std::uint64_t x) const {
        if (from == end_ || from->from > x) return from;
        const Span* lo = from;  // starts at or before x
        const Span* hi = lo + 1;
        for (std::ptrdiff_t step = 1; hi < end_ && hi->from <= x; step *= 2) {
            lo = hi;
            hi = end_ - lo > 2 * step ? lo + 2 * step : end_;
        }
        return std::upper_bound(lo + 1, hi, x, [](std::uint64_t v, const Span& sp) { return v < sp.from; });
    }

    const Lines& ls_;
    std::uint64_t line_;
    const Span* begin_ = nullptr;
    const Span* end_ = nullptr;
    const Span* after_ = nullptr;  // where the last search ended
    std::uint64_t last_ = 0;       // and at which x
};

// The crossing lines that stay, as a bit set, with the next and the one
// before of any of them.
struct Kept {
    std::vector<std::uint64_t> bits;
    explicit Kept(std::uint64_t n) : bits((n + 63) / 64, 0) {}
    void add(std::uint64_t x) { bits[x / 64] |= std::uint64_t{1} << (x % 64); }
    std::uint64_t next(std::uint64_t x) const {  // the first kept after x, or kNone
        std::uint64_t i = (x + 1) / 64;
        if (i >= bits.size()) return Lines::kNone;
        std::uint64_t w = bits[i] & (~std::uint64_t{0} << ((x + 1) % 64));
        while (w == 0) {
            if (++i == bits.size()) return Lines::kNone;
            w = bits[i];
        }
        return i * 64 + static_cast<std::uint64_t>(std::countr_zero(w));
    }
    std::uint64_t prev(std::uint64_t x) const {  // the last kept before x, or kNone
        if (x == 0) return Lines::kNone;
        std::uint64_t i = (x - 1) / 64;
        std::uint64_t w = bits[i] & (~std::uint64_t{0} >> (63 - (x - 1) % 64));
        while (w == 0) {
            if (i == 0) return Lines::kNone;
            w = bits[--i];
        }
        return i * 64 + 63 - static_cast<std::uint64_t>(std::countl_zero(w));
    }
};

// Calls f(x) for every x set in `w`, word i.
template <class F>
bool each_bit(std::uint64_t w, std::uint64_t i, F f) {
    for (; w != 0; w &= w - 1)
        if (!f(i * 64 + static_cast<std::uint64_t>(std::countr_zero(w)))) return false;
    return true;
}

// The kept lines around one that may go: `p` and `q` on either side of
// it, and the ones beyond them.
struct Around {
    std::uint64_t beyond_p, p, q, beyond_q;
};

// Whether the last stroke at `x` of a line between `a` and `b` (one of
// them `beyond_a`'s neighbour, the other `beyond_b`'s) may go because `a`
// is the line's end mark, an arrowhead or the like against a box, and `b`
// turns, joins or crosses where the line goes on: the mark then sits on the
// turn, and the line shows past it. `toward` is b's direction toward `a`.
bool end_on_turn(const Lines& ls, std::uint64_t beyond_a, std::uint64_t a, std::uint64_t b,
                 std::uint64_t beyond_b, std::uint64_t x, std::uint8_t toward, const Kept& kept) {
    if (a == Lines::kNone || b == Lines::kNone || ls.is_rect(a, x) || ls.is_rect(b, x)) return false;
    const Cell mark = ls.cell(a, x);
    if (mark_of(mark) != kOther || mark.kind() == CellKind::Line || mark.is_continuation() || arms_of(mark) != 0 ||
        !ls.is_rect(beyond_a, x))
        return false;
    const std::uint8_t arms = ls.arms(b, x);
    const std::uint8_t away = toward == Lines::kBefore ? Lines::kAfter : Lines::kBefore;
    if ((arms & toward) == 0 || arms == toward || arms == (toward | away)) return false;
    // The line goes on from b to a cell of a line that comes back to b.
    auto goes_on = [&](std::uint64_t line, std::uint64_t y, std::uint8_t back) {
        return line != Lines::kNone && y != Lines::kNone && !ls.is_rect(line, y) && (ls.arms(line, y) & back) != 0;
    };
    if ((arms & away) != 0 && goes_on(beyond_b, x, toward)) return true;
    // Past a crossing only straight on: its other arms are another line's.
    if (arms == (Lines::kBefore | Lines::kAfter | Lines::kLower | Lines::kHigher)) return false;
    return ((arms & Lines::kLower) != 0 && goes_on(b, kept.prev(x), Lines::kHigher)) ||
           ((arms & Lines::kHigher) != 0 && goes_on(b, kept.next(x), Lines::kLower));
}

// Whether line `l` can go from between `around.p` and `around.q`, given the
// crossing lines that stay.
bool can_cut(const Lines& ls, std::uint64_t l, const Around& around, const Kept& kept) {
    const std::uint64_t p = around.p, q = around.q;
    const bool p_rects = ls.holds_rects(p), q_rects = ls.holds_rects(q);
    Owners owner_l(ls, l), owner_p(ls, p), owner_q(ls, q);
    for (std::uint64_t i = 0; i < ls.words; ++i) {
        const std::uint64_t k = kept.bits[i];
        if (k == 0) continue;
        // A line runs on through: the last of its stroke between two other
        // marks stays, to show the line and its style, unless one of them
        // is its end mark and the other a turn the line goes on past.
        const std::uint64_t stroke = ls.word(ls.stroke, l, i) & k;
        const std::uint64_t last = stroke & ~(ls.word(ls.stroke, p, i) | ls.word(ls.stroke, q, i));
        if (!each_bit(last, i, [&](std::uint64_t x) {
                return end_on_turn(ls, around.beyond_p, p, q, around.beyond_q, x, Lines::kBefore, kept) ||
                       end_on_turn(ls, around.beyond_q, q, p, around.beyond_p, x, Lines::kAfter, kept);
            }))
            return false;
        // What a blank keeps apart stays apart; but a box or frame may lose
        // a line of its own: what met its edge meets its new edge (so
        // nothing is kept apart where the line holds no box or frame).
        const std::uint64_t rp = ls.word(ls.rect, p, i), rq = ls.word(ls.rect, q, i);
        const std::uint64_t op = ls.word(ls.marked, p, i) | rp, oq = ls.word(ls.marked, q, i) | rq;
        const std::uint64_t met = op & oq & ~stroke & k;
        if ((met & ~ls.word(ls.rect, l, i)) != 0) return false;
        const bool apart = each_bit(met, i, [&](std::uint64_t x) {
            const std::uint32_t here = owner_l.at(x);
            return here >= kFirstRect && (owner_p.at(x) == here || owner_q.at(x) == here);
        });
        if (!apart) return false;
        // Two boxes or frames must not meet at a corner either: a box or
        // frame on one side, with nothing across from it, and another one
        // on the other side of a neighbouring crossing line. Only the ends
        // of such a run can have a neighbour outside it.
        auto lone = [&](std::uint64_t j, bool on_p) -> std::uint64_t {
            if (j >= ls.words) return 0;
            const std::uint64_t r = ls.word(ls.rect, on_p ? p : q, j);
            const std::uint64_t o = ls.word(ls.marked, on_p ? q : p, j) | ls.word(ls.rect, on_p ? q : p, j);
            return r & ~o & kept.bits[j];
        };
        auto ends = [&](bool on_p) {
            const std::uint64_t m = lone(i, on_p);
            if (m == 0) return m;
            const std::uint64_t before = i == 0 ? 0 : lone(i - 1, on_p) >> 63, after = lone(i + 1, on_p) << 63;
            return (m & ~((m << 1) | before)) | (m & ~((m >> 1) | after));
        };
        auto rect_at = [&](std::uint64_t line, std::uint64_t y) {
            return line != Lines::kNone && Lines::bit(ls.rect, ls.at(line, y));
        };
        // (None where the line across holds no box or frame at all.)
        const std::uint64_t lone_ends = (q_rects ? ends(true) : 0) | (p_rects ? ends(false) : 0);
        const bool corners = each_bit(lone_ends, i, [&](std::uint64_t x) {
            const bool on_p = (rp >> (x % 64)) & 1u;
            const std::uint64_t near = on_p ? q : p;
            Owners& owner_near = on_p ? owner_q : owner_p;
            Owners& owner_far = on_p ? owner_p : owner_q;
            // (The crossing lines next to x mostly stay: their bits first.)
            const std::uint64_t at = x % 64;
            const std::uint64_t before = at != 0 && ((k >> (at - 1)) & 1u) != 0 ? x - 1 : kept.prev(x);
            const std::uint64_t after = at != 63 && ((k >> (at + 1)) & 1u) != 0 ? x + 1 : kept.next(x);
            for (const std::uint64_t y : {before, after})
                if (y != Lines::kNone && rect_at(near, y) && owner_near.at(y) != owner_far.at(x)) return false;
            return true;
        });
        if (!corners) return false;
    }
    return true;
}

// Cuts what can go of the kept `lines` (in order), crossed by the kept
// `cross`, and takes what goes out of the crossing lines' counts. Returns
// whether any went.
bool cut_lines(std::vector<std::uint64_t>& lines, const std::vector<std::uint64_t>& cross, const Lines& ls,
               Lines& other, const std::vector<bool>& held) {
    const std::size_t n = lines.size();
    std::vector<std::uint8_t> candidate(n, 0), gone(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t l = lines[i];
        // A blank line is no pass-through line: the margins stay.
        candidate[i] = !(l < held.size() && held[l]) && ls.blocking[l] == 0 && ls.marks[l] > 0;
    }
    Kept kept(ls.len);
    for (const std::uint64_t x : cross) kept.add(x);
    // Kept lines linked to their neighbours, looked at in order; a cut
    // sends the line before it to be looked at again (the one after it is
    // still to come).
    std::vector<std::size_t> prev(n), next(n);
    for (std::size_t i = 0; i < n; ++i) {
        prev[i] = i == 0 ? n : i - 1;
        next[i] = i + 1;
    }
    std::vector<std::size_t> work;
    for (std::size_t i = n; i-- > 0;)
        if (candidate[i]) work.push_back(i);
    bool cut = false;
    while (!work.empty()) {
        const std::size_t i = work.back();
        work.pop_back();
        if (gone[i]) continue;
        const std::size_t p = prev[i], q = next[i];
        const std::uint64_t l = lines[i];
        auto line_at = [&](std::size_t j) { return j < n ? lines[j] : Lines::kNone; };
        const Around around{line_at(p < n ? prev[p] : n), line_at(p), line_at(q), line_at(q < n ? next[q] : n)};
        if (!can_cut(ls, l, around, kept)) continue;
        gone[i] = 1;
        cut = true;
        if (p < n) next[p] = q;
        if (q < n) prev[q] = p;
        if (p < n && candidate[p]) work.push_back(p);
        for (std::uint64_t w = 0; w < ls.words; ++w)
            each_bit(ls.word(ls.marked, l, w) & kept.bits[w], w, [&](std::uint64_t x) {
                --other.marks[x];
                other.blocking[x] -= !Lines::bit(ls.across, ls.at(l, x));
                return true;
            });
    }
    std::erase_if(lines, [&, i = std::size_t{0}](std::uint64_t) mutable { return gone[i++] != 0; });
    return cut;
}

// The first kept line at or after `i`, or the count of kept lines.
std::int64_t first_kept(const std::vector<std::int64_t>& to, std::uint64_t i, std::uint64_t kept) {
    for (; i < to.size(); ++i)
        if (to[i] >= 0) return to[i];
    return static_cast<std::int64_t>(kept);
}

// The last kept line at or before `i`, or -1.
std::int64_t last_kept(const std::vector<std::int64_t>& to, std::uint64_t i) {
    for (i = std::min<std::uint64_t>(i + 1, to.size()); i-- > 0;)
        if (to[i] >= 0) return to[i];
    return -1;
}

// A 64 x 64 block of bits turned over: bit j of word i becomes bit i of
// word j.
void transpose64(std::uint64_t a[64]) {
    std::uint64_t m = 0x00000000FFFFFFFFu;
    for (int j = 32; j != 0; j >>= 1, m ^= m << j)
        for (int k = 0; k < 64; k = ((k | j) + 1) & ~j) {
            const std::uint64_t t = ((a[k] >> j) ^ a[k | j]) & m;
            a[k] ^= t << j;
            a[k | j] ^= t;
        }
}

// A bit set of the rows of an h x w canvas (`words` a row) as the bit set
// of its columns (`to_words` a column).
std::vector<std::uint64_t> turned(const std::vector<std::uint64_t>& rows, std::uint64_t h, std::uint64_t w,
                                  std::uint64_t words, std::uint64_t to_words) {
    std::vector<std::uint64_t> cols(w * to_words, 0);
    std::uint64_t a[64];
    for (std::uint64_t br = 0; br < to_words; ++br)
        for (std::uint64_t bc = 0; bc < words; ++bc) {
            // (Rows beyond the canvas are blank; a blank block stays blank.)
            const std::uint64_t n = std::min<std::uint64_t>(64, h - br * 64);
            std::uint64_t any = 0;
            for (std::uint64_t i = 0; i < n; ++i) any |= a[i] = rows[(br * 64 + i) * words + bc];
            std::fill(a + n, std::end(a), 0);
            if (any == 0) continue;
            transpose64(a);
            for (std::uint64_t j = 0; j < 64 && bc * 64 + j < w; ++j) cols[(bc * 64 + j) * to_words + br] = a[j];
        }
    return cols;
}

// Three bit sets of the rows of an h x w canvas (`words` a row) as bit sets
// of its columns (`to_words` a column), as `turned` makes each. A canvas
// with few rows or few columns fills a 64 x 64 block with little: then the
// three go side by side into one block and are turned over together.
std::array<std::vector<std::uint64_t>, 3> turned3(const std::array<const std::vector<std::uint64_t>*, 3>& sets,
                                                 std::uint64_t h, std::uint64_t w, std::uint64_t words,
                                                 std::uint64_t to_words) {
    std::array<std::vector<std::uint64_t>, 3> out;
    const bool few_rows = h > 0 && 3 * h <= 64, few_cols = w > 0 && 3 * w <= 64;
    if (!few_rows && !few_cols) {
        for (std::size_t k = 0; k < 3; ++k) out[k] = turned(*sets[k], h, w, words, to_words);
        return out;
    }
    for (auto& cols : out) cols.assign(w * to_words, 0);
    std::uint64_t a[64];
    if (few_rows) {
        // Set k's rows at rows k * h of the block; one block row (to_words 1).
        const std::uint64_t mask = (std::uint64_t{1} << h) - 1;
        for (std::uint64_t bc = 0; bc < words; ++bc) {
            std::fill(std::begin(a), std::end(a), 0);
            for (std::size_t k = 0; k < 3; ++k)
                for (std::uint64_t r = 0; r < h; ++r) a[k * h + r] = (*sets[k])[r * words + bc];
            transpose64(a);
            for (std::uint64_t j = 0; j < 64 && bc * 64 + j < w; ++j)
                for (std::size_t k = 0; k < 3; ++k) out[k][bc * 64 + j] = (a[j] >> (k * h)) & mask;
        }
        return out;
    }
    // Set k's columns at bits k * w of each row word (words 1).
    for (std::uint64_t br = 0; br < to_words; ++br) {
        bool any = false;
        for (std::uint64_t i = 0; i < 64; ++i) {
            const std::uint64_t r = br * 64 + i;
            a[i] = 0;
            if (r < h)
                for (std::size_t k = 0; k < 3; ++k) a[i] |= (*sets[k])[r] << (k * w);
            any = any || a[i] != 0;
        }
        if (!any) continue;
        transpose64(a);
        for (std::size_t k = 0; k < 3; ++k)
            for (std::uint64_t j = 0; j < w; ++j) out[k][j * to_words + br] = a[k * w + j];
    }
    return out;
}

// Sets bits [from, to) of a line's set.
void fill(std::vector<std::uint64_t>& set, std::uint64_t base, std::uint64_t from, std::uint64_t to) {
    for (std::uint64_t x = from; x < to;) {
        const std::uint64_t in = x % 64, n = std::min<std::uint64_t>(64 - in, to - x);
        set[base + x / 64] |= (n == 64 ? ~std::uint64_t{0} : ((std::uint64_t{1} << n) - 1)) << in;
        x += n;
    }
}

// A box, or one edge of a frame: columns [c0, c1) of rows [r0, r1), within
// the canvas, owned by rectangle `rect`.
struct Piece {
    std::uint64_t c0, c1, r0, r1;
    std::uint32_t rect;
};

// Where a piece lies along the lines of `ls` (its span) and across them.
struct Along {
    bool rows;
    std::uint64_t from(const Piece& p) const { return rows ? p.c0 : p.r0; }
    std::uint64_t to(const Piece& p) const { return rows ? p.c1 : p.r1; }
    std::uint64_t first(const Piece& p) const { return rows ? p.r0 : p.c0; }
    std::uint64_t end(const Piece& p) const { return rows ? p.r1 : p.c1; }
};

// Line l's spans as they would be from the pieces taken in order of place,
// put in order by std::sort when they are not in order already.
void place_line_in_order_of_place(Lines& ls, std::span<const Piece> pieces, const Along& along, std::uint64_t l) {
    auto at = ls.spans.begin() + static_cast<std::ptrdiff_t>(ls.first[l]);
    const auto begin = at, end = ls.spans.begin() + static_cast<std::ptrdiff_t>(ls.first[l + 1]);
    for (const Piece& p : pieces)
        if (along.first(p) <= l && l < along.end(p)) *at++ = {along.from(p), along.to(p), p.rect};
    auto before = [](const Span& a, const Span& b) { return a.from < b.from; };
    if (!std::is_sorted(begin, end, before)) std::sort(begin, end, before);
}

// The spans of every piece along the lines of `ls`, in runs by line, each
// run in order of its spans' starts: those that start alike in order of
// place, as std::sort leaves them in a run of up to 16 (there it sorts by
// insertion); a longer run with spans that start alike is made as std::sort
// makes it from the spans in order of place.
void place_spans(Lines& ls, std::span<const Piece> pieces, const Along& along) {
    // How many spans each line holds, by a running sum of the pieces'
    // first and end lines.
    std::vector<std::int64_t> change(ls.count + 1, 0);
    for (const Piece& p : pieces) {
        ++change[along.first(p)];
        --change[along.end(p)];
    }
    std::int64_t crossing = 0;
    for (std::uint64_t l = 0; l < ls.count; ++l) {
        crossing += change[l];
        ls.first[l + 1] = ls.first[l] + static_cast<std::uint64_t>(crossing);
    }
    ls.spans.resize(ls.first[ls.count]);
    // The pieces in order of their spans' starts, alike in order of place:
    // a counting sort over the cells of a line.
    std::uint64_t last = 0;  // the latest start: within the line, but counted rather than trusted
    for (const Piece& p : pieces) last = std::max(last, along.from(p));
    std::vector<std::uint32_t> at_start(last + 2, 0);
    for (const Piece& p : pieces) ++at_start[along.from(p) + 1];
    for (std::uint64_t x = 0; x <= last; ++x) at_start[x + 1] += at_start[x];
    std::vector<std::uint32_t> order(pieces.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[at_start[along.from(pieces[i])]++] = i;
    std::vector<std::uint64_t> next(ls.first.begin(), ls.first.end() - 1);
    for (const std::uint32_t i : order) {
        const Piece& p = pieces[i];
        const Span span{along.from(p), along.to(p), p.rect};
        for (std::uint64_t l = along.first(p); l < along.end(p); ++l) ls.spans[next[l]++] = span;
    }
    constexpr std::uint64_t kInsertionRun = 16;
    for (std::uint64_t l = 0; l < ls.count; ++l) {
        if (ls.first[l + 1] - ls.first[l] <= kInsertionRun) continue;
        const auto begin = ls.spans.begin() + static_cast<std::ptrdiff_t>(ls.first[l]);
        const auto end = ls.spans.begin() + static_cast<std::ptrdiff_t>(ls.first[l + 1]);
        const bool alike = std::adjacent_find(begin, end, [](const Span& a, const Span& b) { return a.from == b.from; }) != end;
        if (alike) place_line_in_order_of_place(ls, pieces, along, l);
    }
}

// The rows and the columns of a painted grid, with the placed boxes and
// frames. The rows' sets of marks are made cell by cell, the columns' turned
// over from them; the boxes' and frames' cells are filled in both.
std::pair<Lines, Lines> lines_of(const CharGrid& grid, const Placed& placed) {
    const std::uint64_t w = grid.width(), h = grid.height();
    std::pair<Lines, Lines> out{Lines(h, w, grid, true), Lines(w, h, grid, false)};
    auto& [rows, cols] = out;
    std::vector<Piece> pieces;
    pieces.reserve(4 * placed.frames.size() + placed.boxes.size());
    std::uint32_t id = kFirstRect;
    // Columns [c0, c1) of rows [r0, r1) are the current rectangle's.
    auto own = [&](std::uint64_t c0, std::uint64_t c1, std::uint64_t r0, std::uint64_t r1) {
        c1 = std::min(c1, w);
        r1 = std::min(r1, h);
        if (c0 >= c1 || r0 >= r1) return;
        pieces.push_back({c0, c1, r0, r1, id});
        for (std::uint64_t r = r0; r < r1; ++r) fill(rows.rect, r * rows.words, c0, c1);
        for (std::uint64_t c = c0; c < c1; ++c) fill(cols.rect, c * cols.words, r0, r1);
    };
    for (const CellRect& f : placed.frames) {
        if (f.width == 0 || f.height == 0) continue;
        const std::uint64_t c1 = f.col + f.width, r1 = f.row + f.height;
        own(f.col, c1, f.row, f.row + 1);
        own(f.col, c1, r1 - 1, r1);
        own(f.col, f.col + 1, f.row + 1, r1 - 1);
        own(c1 - 1, c1, f.row + 1, r1 - 1);
        ++id;
    }
    for (const CellRect& b : placed.boxes) {
        own(b.col, b.col + b.width, b.row, b.row + b.height);
        ++id;
    }
    place_spans(rows, pieces, Along{true});
    place_spans(cols, pieces, Along{false});
    // The marks, row by row: any mark, vertical and horizontal ones, and
    // how many marks each line holds and how many of them are no stroke
    // running through it. Most of a canvas is Empty: a row is taken 64
    // cells (one word of each set) at a time, and only its filled cells
    // looked at. They are mostly runs of one (a side, a line's strokes, a
    // box's blanks), so the last one's mark is kept.
    rows.marked.assign(h * rows.words, 0);
    rows.across.assign(h * rows.words, 0);
    std::vector<std::uint64_t> vertical(rows.marked.size(), 0);
    Cell last = Cell::empty();
    Mark last_mark = kBlank;
    std::uint32_t* const col_marks = cols.marks.data();
    std::uint32_t* const col_blocking = cols.blocking.data();
    for (std::uint64_t r = 0; r < h; ++r) {
        const Cell* const row = grid.row(r).data();
        std::uint32_t marks = 0, blocking = 0;
        for (std::uint64_t i = 0; i < rows.words; ++i) {
            const std::uint64_t base = i * 64;
            const auto cells = static_cast<std::size_t>(std::min<std::uint64_t>(64, w - base));
            std::uint64_t filled = filled_mask(row + base, cells);
            std::uint64_t marked = 0, vertical_here = 0, across = 0;
            for (; filled != 0; filled &= filled - 1) {
                const auto at = static_cast<unsigned>(std::countr_zero(filled));
                const std::uint64_t c = base + at;
                if (row[c] != last) {
                    last = row[c];
                    last_mark = mark_of(last);
                }
                // (Without a branch on the mark: 0 or 1 each.)
                const Mark m = last_mark;
                const std::uint32_t shown = m != kBlank, is_vertical = m == kVertical, is_horizontal = m == kHorizontal;
                marked |= std::uint64_t{shown} << at;
                vertical_here |= std::uint64_t{is_vertical} << at;
                across |= std::uint64_t{is_horizontal} << at;
                marks += shown;
                col_marks[c] += shown;
                blocking += shown & ~is_vertical;
                col_blocking[c] += shown & ~is_horizontal;
            }
            rows.marked[r * rows.words + i] = marked;
            vertical[r * rows.words + i] = vertical_here;
            rows.across[r * rows.words + i] = across;
        }
        rows.marks[r] = marks;
        rows.blocking[r] = blocking;
    }
    // A stroke of a line (not of a box or frame) runs straight through the
    // rows it crosses, or the columns.
    rows.stroke.resize(rows.rect.size());
    for (std::size_t i = 0; i < rows.stroke.size(); ++i) rows.stroke[i] = vertical[i] & ~rows.rect[i];
    auto [marked, across, horizontal] = turned3({&rows.marked, &vertical, &rows.across}, h, w, rows.words, cols.words);
    cols.marked = std::move(marked);
    cols.across = std::move(across);
    cols.stroke = std::move(horizontal);
    for (std::size_t i = 0; i < cols.stroke.size(); ++i) cols.stroke[i] &= ~cols.rect[i];
    return out;
}

}  // namespace

bool Squeeze::cuts() const { return height < row.size() || width < col.size(); }

std::optional<GridPos> Squeeze::at(GridPos p) const {
    if (p.row < 0 || p.col < 0 || static_cast<std::size_t>(p.row) >= row.size() ||
        static_cast<std::size_t>(p.col) >= col.size())
        return std::nullopt;
    const std::int64_t r = row[static_cast<std::size_t>(p.row)], c = col[static_cast<std::size_t>(p.col)];
    if (r < 0 || c < 0) return std::nullopt;
    return GridPos{r, c};
}

CellRect Squeeze::at(const CellRect& r) const {
    if (r.width == 0 || r.height == 0) return {};
    const std::int64_t c0 = first_kept(col, r.col, width), c1 = last_kept(col, r.col + r.width - 1);
    const std::int64_t r0 = first_kept(row, r.row, height), r1 = last_kept(row, r.row + r.height - 1);
    if (c1 < c0 || r1 < r0) return {};
    return CellRect{static_cast<std::uint64_t>(c0), static_cast<std::uint64_t>(r0),
                    static_cast<std::uint64_t>(c1 - c0 + 1), static_cast<std::uint64_t>(r1 - r0 + 1)};
}

std::vector<GridPos> Squeeze::at(const std::vector<GridPos>& cells) const {
    std::vector<GridPos> out;
    out.reserve(cells.size());
    for (const GridPos& p : cells)
        if (const auto q = at(p)) out.push_back(*q);
    return out;
}

Squeeze find_squeeze(const CharGrid& grid, const Placed& placed) {
    auto [by_row, by_col] = lines_of(grid, placed);
    std::vector<std::uint64_t> rows(grid.height()), cols(grid.width());
    for (std::uint64_t r = 0; r < rows.size(); ++r) rows[r] = r;
    for (std::uint64_t c = 0; c < cols.size(); ++c) cols[c] = c;
    // Cutting rows can leave columns with nothing but horizontal strokes,
    // and the other way round: until neither changes.
    cut_lines(rows, cols, by_row, by_col, placed.held_rows);
    for (int round = 0; round < 8; ++round)
        if (!cut_lines(cols, rows, by_col, by_row, placed.held_cols) ||
            !cut_lines(rows, cols, by_row, by_col, placed.held_rows))
            break;
    Squeeze s;
    s.row.assign(grid.height(), -1);
    s.col.assign(grid.width(), -1);
    for (std::size_t i = 0; i < rows.size(); ++i) s.row[rows[i]] = static_cast<std::int64_t>(i);
    for (std::size_t i = 0; i < cols.size(); ++i) s.col[cols[i]] = static_cast<std::int64_t>(i);
    s.height = rows.size();
    s.width = cols.size();
    return s;
}

void squeeze(CharGrid& grid, const Squeeze& s) {
    std::vector<bool> rows(s.row.size()), cols(s.col.size());
    for (std::size_t r = 0; r < rows.size(); ++r) rows[r] = s.row[r] >= 0;
    for (std::size_t c = 0; c < cols.size(); ++c) cols[c] = s.col[c] >= 0;
    grid.keep(rows, cols);
}

}  // namespace kresto
