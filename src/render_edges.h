// Orthogonal edge routes, arrowheads and edge labels.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "grid.h"
#include "model.h"
#include "scale.h"
#include "text_measure.h"
#include "trim.h"

namespace kresto {

struct CellPos {
    std::uint64_t row = 0;
    std::uint64_t col = 0;
    friend constexpr bool operator==(CellPos, CellPos) = default;
};

// Cell positions visited in order; consecutive ones share a row or a column.
using Path = std::vector<CellPos>;

// The cells given to one placed edge label, bounds inclusive.
struct LabelRect {
    std::uint64_t top_row = 0;
    std::uint64_t bottom_row = 0;
    std::uint64_t left_col = 0;
    std::uint64_t right_col = 0;
};

enum class LaneSide : std::uint8_t { Left, Right };

struct Lane {
    std::uint64_t col = 0;
    LaneSide side = LaneSide::Right;
};

// Edge classification and lane assignment, shared by edge drawing and by the
// pipeline (which widens the canvas for right lanes).
struct EdgeClasses {
    std::vector<std::size_t> downward;              // edge indices, edge order
    std::vector<std::size_t> side;                  // edge indices, edge order
    std::vector<std::optional<Lane>> lanes;         // per edge; set for side edges
};
EdgeClasses classify_edges(std::span<const Edge> edges, std::span<const Node> nodes,
                           std::span<const CellRect> rects);

// Draws every edge of `classes` (classify_edges of the same edges and node
// rectangles) with its arrowhead and label.
void render_edges(CharGrid& grid, std::span<const Edge> edges, std::span<const CellRect> rects,
                  const EdgeClasses& classes,
                  const ScaleParams& scale, TrimStrategy trim,
                  std::optional<std::uint64_t> max_label);

void draw_manhattan_path_ex(CharGrid& grid, const Path& path, bool skip_first_leg);

void place_edge_label(CharGrid& grid, const Path& path, std::string_view label,
                      TrimStrategy trim, std::optional<std::uint64_t> max_label,
                      std::vector<LabelRect>& label_rects);

}  // namespace kresto
