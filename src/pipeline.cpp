#include "pipeline.h"

namespace kresto {}  // namespace kresto
