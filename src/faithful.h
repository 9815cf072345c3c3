// The faithful drawing: a picture of the layout from which a reader can read
// the graph back (every edge one traceable line, nothing hidden, DOT's own
// edge meaning), as the `kresto` command shows it.
#pragma once

#include <expected>
#include <optional>
#include <string_view>
#include <cstdint>
#include <string>
#include <vector>

#include "model.h"
#include "options.h"
#include "routes.h"
#include "scale.h"

namespace kresto {

// The faithful drawing of a laid-out graph, compacted. When it is wider than
// max_width, or the options' fit_width, its ranks are packed closer across
// the width; when that is not enough and `dot_source` (the DOT text the
// layout came from) is at hand, the graph is laid out again, up to three
// more times, each step only when the ones before were not enough: with its
// long node labels wrapped (with ranks left to right or right to left:
// narrower again while layouts are left, or, with no label to wrap, as it
// is with its ranks closer; then with the leaves staggered); then, with
// ranks top-down or bottom-up, with the leaves of wide ranks staggered,
// unless the ranks are too wide even without their leaves; then with its
// wide ranks split over more ranks (narrower again while a layout is left
// beside the next step); then, when the graph sets no rankdir and its ranks
// would not be too wide for it, left to right. The first layout
// that fits is drawn; else, for fit_width, the first drawing whole, and for
// max_width the narrowest one with its labels shortened and the rest cut.
// The drawing's `fit` says what was done.
std::expected<Rendered, RenderError> draw_faithful(const LayoutGraph& graph, std::optional<std::string_view> dot_source,
                                                   const RenderOptions& options);
// The same without the DOT text: fitting max_width shortens and cuts.
std::expected<Rendered, RenderError> draw_faithful(const LayoutGraph& graph, const RenderOptions& options);

// What the faithful drawing places before it paints, in canvas cells: for
// checks on the drawing itself.
struct FaithfulLine {
    std::size_t edge = 0;        // index into LayoutGraph::edges
    std::size_t from = 0;        // the box the line leaves
    std::size_t to = 0;          // the box it enters
    std::int32_t net = 0;        // lines of one net may share cells
    Side from_side = Side::Bottom;
    Side to_side = Side::Top;
    std::vector<GridPos> cells;  // empty when no route was found
};

struct FaithfulScene {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::vector<CellRect> boxes;   // per node
    std::vector<bool> drawn;       // per node: not invisible
    std::vector<CellRect> frames;  // the drawn cluster frames
    std::vector<FaithfulLine> lines;  // per visible edge
};

// `spread` as for fitting a width: the share of the layout's room across
// the ranks that is kept (1: all of it; 0: the ranks packed).
std::expected<FaithfulScene, RenderError> faithful_scene(const LayoutGraph& graph,
                                                         const RenderOptions& options, double spread = 1.0);

}  // namespace kresto
