/*
 * Inserts blank rows or columns into a laid-out room and its lines, and takes rows or columns out
 * again. Both directions come down to one question asked per coordinate: how many rows were
 * inserted at or before it, or removed before it. Each answer is looked up by the old coordinate,
 * so a value must be moved exactly once per call. The room and its lines are changed by separate
 * functions, which need the same gaps or removed rows to stay aligned.
 */
#include "spread.h"

#include <algorithm>

namespace kresto {
namespace {

// How far row (column) v moves: the rows inserted at or before it.
class Shift {
public:
    // Counts become running totals after sorting: gaps of 2 before row 3 and 1 before row 7 are
    // stored as 2 and 3. Negative counts add nothing.
    explicit Shift(std::span<const GapRows> at) : at_(at.begin(), at.end()) {
        std::sort(at_.begin(), at_.end(), [](const GapRows& a, const GapRows& b) { return a.at < b.at; });
        std::int64_t total = 0;
        for (GapRows& g : at_) {
            total += std::max<std::int64_t>(g.count, 0);
            g.count = total;  // from here on, the rows inserted up to this one
        }
    }
    // Takes the total of the last gap at or before v, so among gaps with an equal `at` the one
    // holding their full sum is found.
    std::int64_t operator()(std::int64_t v) const {
        const auto it = std::upper_bound(at_.begin(), at_.end(), v, [](std::int64_t x, const GapRows& g) { return x < g.at; });
        return it == at_.begin() ? 0 : std::prev(it)->count;
    }
    std::int64_t total() const { return at_.empty() ? 0 : at_.back().count; }

private:
    std::vector<GapRows> at_;
};

// A rectangle's span [first, first + size) along one axis, moved and stretched.
void spread_span(std::uint64_t& first, std::uint64_t& size, const Shift& shift) {
    // Moving the first and last cells separately gives the stretch: rows 2 to 4 with one row
    // inserted before 3 become 2 to 5, size 4. A gap at the first row only moves the span.
    const auto a = static_cast<std::int64_t>(first);
    const std::int64_t b = a + static_cast<std::int64_t>(size) - 1;
    const std::int64_t na = a + shift(a);
    first = static_cast<std::uint64_t>(na);
    if (size > 0) size = static_cast<std::uint64_t>(b + shift(b) - na + 1);
}

// How far row (column) v moves back: the rows taken out before it.
std::int64_t removed_before(std::span<const std::int64_t> gone, std::int64_t v) {
    return std::lower_bound(gone.begin(), gone.end(), v) - gone.begin();
}

bool is_gone(std::span<const std::int64_t> gone, std::int64_t v) { return std::binary_search(gone.begin(), gone.end(), v); }

// Using the end one past the span lets a wholly removed span shrink to size 0.
void squeeze_span(std::uint64_t& first, std::uint64_t& size, std::span<const std::int64_t> gone) {
    const auto a = static_cast<std::int64_t>(first);
    const std::int64_t b = a + static_cast<std::int64_t>(size);  // one past
    const std::int64_t na = a - removed_before(gone, a);
    first = static_cast<std::uint64_t>(na);
    size = static_cast<std::uint64_t>(b - removed_before(gone, b) - na);
}

}  // namespace

void spread_room(Room& room, std::span<const GapRows> at, bool rows) {
    const Shift shift(at);
    if (shift.total() == 0) return;
    (rows ? room.height : room.width) += static_cast<std::uint64_t>(shift.total());
    for (CellRect& b : room.boxes) rows ? spread_span(b.row, b.height, shift) : spread_span(b.col, b.width, shift);
    for (auto& f : room.frames)
        if (f) rows ? spread_span(f->row, f->height, shift) : spread_span(f->col, f->width, shift);
    AxisMap& map = rows ? room.y : room.x;
    for (std::int64_t& c : map.cells) c += shift(c);
    // The bands' maps move only when the changed axis differs from the one `ranks_are_rows`
    // selects.
    if (rows != room.ranks_are_rows)
        for (AxisMap& m : room.bands.maps)
            for (std::int64_t& c : m.cells) c += shift(c);
}

void spread_line(std::vector<GridPos>& cells, std::span<const GapRows> at, bool rows) {
    const Shift shift(at);
    if (shift.total() == 0 || cells.empty()) return;
    std::vector<GridPos> out;
    out.reserve(cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i) {
        GridPos p = cells[i];
        std::int64_t& v = rows ? p.row : p.col;
        const std::int64_t before = v;
        v += shift(before);
        // The previous cell in `out` has already moved, so both ends are in new coordinates: rows
        // 2 and 3 with two rows inserted before 3 become 2 and 5, and 3 and 4 are filled in.
        if (i > 0) {
            // A step along the axis across inserted rows: the rows between.
            const GridPos q = out.back();
            const std::int64_t from = rows ? q.row : q.col;
            const std::int64_t dir = v > from ? 1 : -1;
            if ((rows ? q.col == p.col : q.row == p.row) && std::abs(v - from) > 1)
                for (std::int64_t m = from + dir; m != v; m += dir) out.push_back(rows ? GridPos{m, p.col} : GridPos{p.row, m});
        }
        out.push_back(p);
    }
    cells = std::move(out);
}

void squeeze_room(Room& room, std::span<const std::int64_t> gone, bool rows) {
    // Every entry is subtracted from the size, so entries must be distinct and lie inside the
    // room.
    if (gone.empty()) return;
    (rows ? room.height : room.width) -= gone.size();
    for (CellRect& b : room.boxes) rows ? squeeze_span(b.row, b.height, gone) : squeeze_span(b.col, b.width, gone);
    for (auto& f : room.frames)
        if (f) rows ? squeeze_span(f->row, f->height, gone) : squeeze_span(f->col, f->width, gone);
    AxisMap& map = rows ? room.y : room.x;
    // A map cell in a removed row lands on the next row that stays.
    for (std::int64_t& c : map.cells) c -= removed_before(gone, c);
    if (rows != room.ranks_are_rows)
        for (AxisMap& m : room.bands.maps)
            for (std::int64_t& c : m.cells) c -= removed_before(gone, c);
}

void squeeze_line(std::vector<GridPos>& cells, std::span<const std::int64_t> gone, bool rows) {
    if (gone.empty()) return;
    // Erasing comes first because `gone` holds old coordinates.
    std::erase_if(cells, [&](GridPos p) { return is_gone(gone, rows ? p.row : p.col); });
    for (GridPos& p : cells) (rows ? p.row : p.col) -= removed_before(gone, rows ? p.row : p.col);
}

}  // namespace kresto
