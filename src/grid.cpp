#include "grid.h"

namespace kresto {}  // namespace kresto
