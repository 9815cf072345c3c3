#include "scale.h"

namespace kresto {}  // namespace kresto
