#include "colorize.h"

namespace kresto {}  // namespace kresto
