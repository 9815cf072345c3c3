#include "faithful.h"

namespace kresto {

// Placeholder until the faithful modules exist: the classic picture.
std::expected<std::string, RenderError> draw_faithful(const LayoutGraph& graph,
                                                      const RenderOptions& options) {
    RenderOptions classic = options;
    classic.drawing = Drawing::Classic;
    return draw(graph, classic);
}

}  // namespace kresto
