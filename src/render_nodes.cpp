#include "render_nodes.h"

namespace kresto {}  // namespace kresto
