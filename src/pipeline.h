// The render pipeline: the layout of a DOT text, then the drawing the
// options ask for. Which drawing that is, is decided here and nowhere else.
#pragma once

#include <expected>
#include <string_view>

#include "model.h"
#include "options.h"

namespace kresto {

// The drawing of a DOT text.
std::expected<Rendered, RenderError> render(std::string_view dot_source,
                                            const RenderOptions& options);

// The drawing of a graph already laid out: everything `render` does after
// the layout. Width fitting cannot lay the graph out again here, so labels it
// shortens are drawn shortened in the boxes of this layout.
std::expected<Rendered, RenderError> draw(const LayoutGraph& graph,
                                          const RenderOptions& options);

}  // namespace kresto
