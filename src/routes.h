// Routing edges on the cell grid: each edge a path of horizontal and
// vertical legs from a side of one box to a side of another, found by a
// shortest-path search whose cost counts length, bends, crossings and the
// distance from Graphviz's own spline. Boxes and frames are obstacles; lines
// already routed may only be crossed at right angles, or shared by lines of
// the same net (one source fanning out, or one target fanned into).
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <optional>
#include <vector>

#include "cell_geometry.h"
#include "cell_memory.h"
#include "room.h"
#include "scale.h"
#include "semantics.h"

namespace kresto {

// The end where a line's net gathers: the lines of a fan-out share the box
// they leave, those of a fan-in the box they enter; a net of one line has
// none. A net is drawn as a tree: a line shares cells with the rest of its
// net only in one run from that end, along the net's own links.
enum class SharedEnd : std::uint8_t { None, From, To };

struct RouteJob {
    std::size_t from = 0;      // box the line leaves
    std::size_t to = 0;        // box the line enters
    Side from_side = Side::Bottom;
    Side to_side = Side::Top;
    std::int32_t net = 0;      // lines of one net may share cells
    SharedEnd shared = SharedEnd::None;
    std::vector<CellPoint> guide;  // Graphviz's spline in cells, from `from` to `to`
    // The cells beside the sides where the line may begin and end (a port's
    // field, say), in side order; empty: any cell beside the side.
    std::vector<GridPos> from_cells;
    std::vector<GridPos> to_cells;
};

// A routed line: the cells from the one next to `from` to the one next to `to`.
struct Route {
    std::vector<GridPos> cells;
};

// A line of steps of one cell kept small, as the cells where it begins,
// turns and ends: a long line of a large drawing takes a few corners
// rather than thousands of cells.
class Polyline {
public:
    Polyline() = default;
    // The corners of `cells`, a line that steps one cell at a time (as
    // every routed line does).
    explicit Polyline(std::span<const GridPos> cells);
    // The line through `corners`, each in the row or the column of the one
    // before, going on past it or turning.
    static Polyline through(std::span<const GridPos> corners);
    static Polyline through(std::vector<GridPos>&& corners);  // the same, in corners' own room

    // Every cell of the line, from its first to its last, into `out`.
    void cells_into(std::vector<GridPos>& out) const;
    std::vector<GridPos> cells() const;

    // The first cell, each turn and the last.
    std::span<const GridPos> corners() const { return corners_; }
    bool empty() const { return corners_.empty(); }
    GridPos front() const { return corners_.front(); }
    GridPos back() const { return corners_.back(); }

private:
    std::vector<GridPos> corners_;
};

// Line flags of a cell, as the canvas has them (up, down, left, right).
enum : std::uint8_t { kUp = 1, kDown = 2, kLeft = 4, kRight = 8 };

class Router {
public:
    Router(std::uint64_t width, std::uint64_t height);
    Router(Router&&) noexcept;
    Router& operator=(Router&&) noexcept;
    ~Router();

    // Obstacles: a box (with the ring of cells around it that lines may only
    // use to attach to it), and a frame whose top edge holds a label of
    // `label_cells` cells from its third column on.
    void add_box(const CellRect& box);
    void add_frame(const CellRect& frame, std::uint64_t label_cells);

    // How far a search may look: round the line's ends and spline, then a
    // little further; or over the whole canvas, with a budget to match.
    enum class Reach : std::uint8_t { Near, Canvas };

    // Routes one line and keeps it as an obstacle for the next ones: a
    // straight line or one jog where one is free, else a search, which gives
    // up (none) when it has spent its budget. A line never overlaps another
    // net's: it crosses one at right angles or finds no way.
    std::optional<Route> route(const RouteJob& job, std::span<const CellRect> boxes, Reach reach = Reach::Near);

    // Keeps `cells`, a line found elsewhere, as the job's line if it keeps
    // every rule a routed line keeps (it begins beside the `from` box's
    // side and ends beside the `to` box's, steps one cell at a time, and
    // shares cells with other nets only where it crosses a straight line at
    // right angles); false, and nothing kept, if not.
    bool place(const RouteJob& job, std::span<const CellRect> boxes, const std::vector<GridPos>& cells);
    // The same for a line given by its corners, each in the row or the
    // column of the one before.
    bool place(const RouteJob& job, std::span<const CellRect> boxes, const Polyline& line);
    // Gives back the memory the searches keep between them (as much as the
    // largest window searched): for a router only read once routing is done.
    void release_scratch();
    // Keeps `line` as the job's line unchecked: a line this router's kind
    // placed before, moved with the room since.
    void keep(const RouteJob& job, const Polyline& line);

    // Whether every line through row `index` (column, when `row` is false)
    // runs straight across it: no line runs along it or turns in it.
    bool straight_across(std::int64_t index, bool row) const;

    // The obstacles alone (boxes and frames, not lines): whether a line may
    // pass straight through p along a row (`along_row`) or a column, and
    // whether it may turn there.
    bool open_straight(GridPos p, bool along_row) const;
    bool open_turn(GridPos p) const;
    // Whether a line may pass straight through every cell between a and b,
    // those two left out, as open_straight says; a and b lie in one row or
    // one column.
    bool open_between(GridPos a, GridPos b) const;
    // The cells of rows `first` to `last` and columns `from` to `to` (of
    // those columns and rows, when `rows` is false) that obstacles close to
    // some move, row by row.
    std::vector<GridPos> obstacles_between(std::int64_t first, std::int64_t last, bool rows, std::int64_t from,
                                           std::int64_t to) const;

    // What has been routed at a cell: its net (or -1), the net crossing it
    // at right angles (or -1), the directions of its lines, and whether it
    // lies on a frame.
    struct LineCell {
        std::int32_t net = -1;
        std::int32_t crossing = -1;
        std::uint8_t flags = 0;
        bool frame = false;
    };
    LineCell line_at(std::int64_t row, std::int64_t col) const;
    std::int32_t net_at(std::int64_t row, std::int64_t col) const;

    std::uint64_t width() const { return width_; }
    std::uint64_t height() const { return height_; }

private:
    bool inside(std::int64_t r, std::int64_t c) const {
        return r >= 0 && c >= 0 && static_cast<std::uint64_t>(r) < height_ &&
               static_cast<std::uint64_t>(c) < width_;
    }
    std::size_t at(std::int64_t r, std::int64_t c) const {
        return static_cast<std::size_t>(r) * width_ + static_cast<std::size_t>(c);
    }
    // Sets `bits` in the moves byte of row r's cells from column `from` to
    // `to`, those on the canvas.
    void set_bits(std::int64_t r, std::int64_t from, std::int64_t to, std::uint8_t bits);
    // Keeps the line through `corners` as a line of `net`.
    void commit(std::span<const GridPos> corners, Side from_side, Side to_side, std::int32_t net);
    // place, for the line through `corners`.
    bool place_corners(const RouteJob& job, std::span<const CellRect> boxes, std::span<const GridPos> corners);
    // A straight line or one jog between facing sides, when its cells are
    // free: most lines are no more than that, and need no search.
    std::optional<std::vector<GridPos>> simple_path(const RouteJob& job,
                                                    const std::vector<GridPos>& starts,
                                                    const std::vector<GridPos>& goals);
    struct Facing;
    std::optional<std::vector<GridPos>> straight_path(const Facing& f, const std::vector<GridPos>& starts,
                                                      const std::vector<GridPos>& goals) const;
    std::optional<std::vector<GridPos>> jog_path(const Facing& f, const std::vector<GridPos>& starts,
                                                 const std::vector<GridPos>& goals) const;
    // The free cell of `cells` nearest `target` across the line, with no
    // other net's line beside it.
    bool nearest_end(const Facing& f, const std::vector<GridPos>& cells, double target, GridPos& out) const;
    // Whether p is off the canvas, crossed, or holds a line of another net.
    bool taken(GridPos p, std::int32_t net) const;
    // Whether a line of another net runs beside p, across the line's axis.
    bool crowded(const Facing& f, GridPos p) const;
    // Whether a line of `job` may take the cells through `corners`, which
    // step one cell at a time, from an attachment to an attachment: obstacles that allow its
    // moves, a net's own cells shared as a tree (see SharedEnd), and other
    // nets' cells only where it crosses a straight line at right angles
    // (with `crossings`), or not at all.
    bool path_free(std::span<const GridPos> corners, const RouteJob& job, bool crossings) const;

    std::uint64_t width_ = 0;
    std::uint64_t height_ = 0;
    // A cell's moves (low four bits, the free ones flipped, so that zero is
    // a free cell) and the directions of the lines through it (high four).
    std::uint8_t perm(std::size_t k) const { return static_cast<std::uint8_t>((cell_[k] ^ 7u) & 0xFu); }
    std::uint8_t flags(std::size_t k) const { return static_cast<std::uint8_t>(cell_[k] >> 4); }
    // A cell's net + 1 (0: none; below 2^29), with a bit when another net
    // crosses it, and bits saying that a line runs left or right in the cell
    // above or below it, or up or down in the cell left or right of it: a
    // search looks beside a step only where one of those says a line is.
    static constexpr std::uint32_t kCrossed = std::uint32_t{1} << 31;
    static constexpr std::uint32_t kAcrossBeside = std::uint32_t{1} << 30;  // above or below
    static constexpr std::uint32_t kAlongBeside = std::uint32_t{1} << 29;   // left or right
    static constexpr std::uint32_t kNetBits = kAlongBeside - 1;
    std::int32_t net_of(std::size_t k) const { return static_cast<std::int32_t>(net_[k] & kNetBits) - 1; }
    bool crossed(std::size_t k) const { return (net_[k] & kCrossed) != 0; }
    std::int32_t cross_of(std::size_t k) const { return crossed(k) ? crossing_net(k) : -1; }

    // Per cell, zero until written, in one block (mapped as CellMemory
    // says: ahead of use up to a size, page by page beyond it).
    CellMemory cells_;
    std::uint32_t* net_ = nullptr;  // net + 1, kCrossed and the lines beside
    std::uint8_t* cell_ = nullptr;  // moves and line directions: see perm and flags
    // The net crossing each crossed cell, in a hash table of open
    // addressing: keys are cells + 1 (0, an empty slot), a power of two of
    // them, at most half full.
    std::vector<std::uint64_t> crossing_cells_;
    std::vector<std::int32_t> crossing_nets_;
    std::size_t crossings_ = 0;
    void add_crossing(std::size_t k, std::int32_t net);
    std::int32_t crossing_net(std::size_t k) const;  // -1 for a cell not crossed
    // The search's scratch, kept between searches (see routes.cpp).
    struct Scratch;
    class Search;
    std::unique_ptr<Scratch> scratch_;
};

// The step from a side outwards: (row, col) deltas.
GridPos side_step(Side side);

// The line flag of the step from a to b, a neighbouring cell (right when
// they are one); and that of the step from the cell beside a box's side
// into the box.
std::uint8_t toward(GridPos a, GridPos b);
std::uint8_t into_box(Side side);

// The cells next to a box side, corners excluded, in order.
std::vector<GridPos> side_cells(const CellRect& box, Side side);
void side_cells_into(std::vector<GridPos>& out, const CellRect& box, Side side);

}  // namespace kresto
