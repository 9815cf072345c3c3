#include "render_edges.h"

namespace kresto {}  // namespace kresto
