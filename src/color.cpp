#include "color.h"

namespace kresto {}  // namespace kresto
