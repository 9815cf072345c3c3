#include "graphviz.h"

namespace kresto {}  // namespace kresto
