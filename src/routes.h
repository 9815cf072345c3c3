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
#include <unordered_map>
#include <vector>

#include "cell_geometry.h"
#include "cell_memory.h"
#include "room.h"
#include "scale.h"
#include "semantics.h"

namespace kresto {

struct RouteJob {
    std::size_t from = 0;      // box the line leaves
    std::size_t to = 0;        // box the line enters
    Side from_side = Side::Bottom;
    Side to_side = Side::Top;
    std::int32_t net = 0;      // lines of one net may share cells
    std::vector<CellPoint> guide;  // Graphviz's spline in cells, from `from` to `to`
    // The cells beside the sides where the line may begin and end (a port's
    // field, say), in side order; empty: any cell beside the side.
    std::vector<GridPos> from_cells;
    std::vector<GridPos> to_cells;
};

// A routed line: the cells from the one next to `from` to the one next to `to`.
struct Route {
    std::vector<GridPos> cells;
    bool relaxed = false;  // found only by letting it overlap other lines
};

// Line flags of a cell, as the canvas has them (up, down, left, right).
enum : std::uint8_t { kUp = 1, kDown = 2, kLeft = 4, kRight = 8 };

class Router {
public:
    Router(std::uint64_t width, std::uint64_t height);

    // Obstacles: a box (with the ring of cells around it that lines may only
    // use to attach to it), and a frame whose top edge holds a label of
    // `label_cells` cells from its third column on.
    void add_box(const CellRect& box);
    void add_frame(const CellRect& frame, std::uint64_t label_cells);

    // Routes one line and keeps it as an obstacle for the next ones. With
    // `relax`, other lines may be overlapped at a high cost.
    std::optional<Route> route(const RouteJob& job, std::span<const CellRect> boxes, bool relax);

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
    void commit(const std::vector<GridPos>& cells, Side from_side, Side to_side, std::int32_t net);
    // A straight line or one jog between facing sides, when its cells are
    // free: most lines are no more than that, and need no search.
    std::optional<std::vector<GridPos>> simple_path(const RouteJob& job,
                                                    const std::vector<GridPos>& starts,
                                                    const std::vector<GridPos>& goals);
    bool path_free(const std::vector<GridPos>& cells, std::int32_t net) const;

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
    std::int32_t cross_of(std::size_t k) const { return crossed(k) ? crossings_.find(k)->second : -1; }

    // Per cell, zero until written, in one block (mapped as CellMemory
    // says: ahead of use up to a size, page by page beyond it).
    CellMemory cells_;
    std::uint32_t* net_ = nullptr;  // net + 1, kCrossed and the lines beside
    std::uint8_t* cell_ = nullptr;  // moves and line directions: see perm and flags
    std::unordered_map<std::size_t, std::int32_t> crossings_;  // the net crossing a crossed cell
    // Search scratch, kept between searches. A window cell's mark says
    // which of its four states (one per direction of motion) the search has
    // seen and closed: a byte a cell, cleared over the window when a search
    // starts. The costs and ways back of a seen cell's states are a block
    // of their own, in the order cells were first seen; a cell's block
    // number is only read once it is seen, so it is never cleared. A search
    // sees a small part of its window, so only that part's blocks are
    // written, and only their pages are ever touched.
    struct Slot {
        float dist;
        std::int32_t prev;
    };
    struct SlotBlock {
        Slot s[4];
    };
    // Its own type, not a character type: stores to marks need not be
    // assumed to change everything else the search reads.
    enum class Mark : std::uint8_t {};
    std::unique_ptr<Mark[]> marks_;
    std::size_t window_cells_ = 0;  // what marks_, block_of_ and blocks_ hold
    std::unique_ptr<std::uint32_t[]> block_of_;
    std::unique_ptr<SlotBlock[]> blocks_;  // as many as window cells, used from the first
    struct Queued {
        float h;  // the estimate of what is left
        float g;  // the cost so far when queued
        std::uint32_t state;
    };
    // The open states in buckets by priority, each bucket a stack of pool
    // entries linked through `next`; a bit per bucket says it is not empty.
    struct Pooled {
        Queued q;
        std::uint32_t next;
    };
    std::vector<Pooled> pool_;
    std::unique_ptr<std::uint32_t[]> heads_;
    std::vector<std::uint64_t> full_;
    std::vector<Queued> requeue_;
    std::size_t buckets_used_ = 0;  // one past the highest bucket queued into
    std::size_t heads_ready_ = 0;   // buckets whose heads have been set
    // Per window row and column of a search.
    struct Axis {
        float lo, hi;        // the spline's spread along it (lo > hi: none)
        float at;            // its row or column
        float far;           // cells to the goal side's rows or columns
        // The bends still needed, by direction of motion, as the estimate
        // counts them: the larger of a row's and a column's (see route).
        float bends[4];
    };
    std::vector<Axis> rows_, cols_;
    std::vector<GridPos> side_starts_, side_goals_;  // a route's ends when the job names none
};

// The step from a side outwards: (row, col) deltas.
GridPos side_step(Side side);

// The cells next to a box side, corners excluded, in order.
std::vector<GridPos> side_cells(const CellRect& box, Side side);
void side_cells_into(std::vector<GridPos>& out, const CellRect& box, Side side);

}  // namespace kresto
