// The render pipeline: the layout of a DOT text, then the drawing the
// options ask for. Which drawing that is, is decided here and nowhere else.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model.h"
#include "options.h"

namespace kresto {

// The drawing of a DOT text.
std::expected<Rendered, RenderError> render(std::string_view dot_source,
                                            const RenderOptions& options);

// The drawings of every graph of a DOT text, in order, as dot lays out
// each graph of the text; none when it holds no graph. A text of one graph
// is drawn as `render` draws it. With several, each is drawn from its one
// layout, as `draw` draws it.
std::expected<std::vector<Rendered>, RenderError> render_each(std::string_view dot_source,
                                                              const RenderOptions& options);

// The texts of the drawings one after another, a blank line between two.
std::string join_drawings(std::span<const Rendered> drawings);

// The one line that says what fitting a width did beyond compacting
// ("labels wrapped and laid out left to right to fit 120 columns"), and what
// it cut off (then as cut_notice says it, after the steps: "labels
// shortened; drawing cut from 212 to 80 columns; 5 nodes hidden"); absent
// when it did nothing more.
std::optional<std::string> fit_notice(const Rendered& drawing);

// The one line that says what fitting a width cut off a drawing ("drawing
// cut from 212 to 80 columns; 5 nodes hidden"); absent when nothing was cut.
std::optional<std::string> cut_notice(const CutReport& report);

// The drawing of a graph already laid out: everything `render` does after
// the layout. Width fitting cannot lay the graph out again here, so labels it
// shortens are drawn shortened in the boxes of this layout.
std::expected<Rendered, RenderError> draw(const LayoutGraph& graph,
                                          const RenderOptions& options);

}  // namespace kresto
