#include "pipeline.h"

#include <optional>

#include "classic.h"
#include "faithful.h"
#include "graphviz.h"

namespace kresto {
namespace {

// The drawing the options ask for; `dot_source`, when known, is the DOT text
// the layout came from, for a drawing that lays it out again.
std::expected<Rendered, RenderError> draw_as_asked(const LayoutGraph& graph,
                                                   std::optional<std::string_view> dot_source,
                                                   const RenderOptions& options) {
    switch (options.drawing) {
    case Drawing::Faithful: return draw_faithful(graph, options);
    case Drawing::Classic: break;
    }
    return draw_classic(graph, dot_source, options);
}

}  // namespace

std::expected<Rendered, RenderError> render(std::string_view dot_source,
                                            const RenderOptions& options) {
    auto graph = layout(dot_source);
    if (!graph) return std::unexpected(std::move(graph.error()));
    return draw_as_asked(*graph, dot_source, options);
}

std::expected<Rendered, RenderError> draw(const LayoutGraph& graph,
                                          const RenderOptions& options) {
    return draw_as_asked(graph, std::nullopt, options);
}

}  // namespace kresto
