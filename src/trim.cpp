#include "trim.h"

namespace kresto {}  // namespace kresto
