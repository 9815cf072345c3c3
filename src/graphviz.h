// Running `dot -Tjson0` and reading its output into the layout model.
#pragma once

#include <string_view>

#include "error.h"
#include "json0.h"
#include "model.h"

namespace kresto {

// Runs `dot -Tjson0` (found through PATH) with the DOT text on its standard
// input and reads the result.
Result<LayoutGraph> layout(std::string_view dot_source);

}  // namespace kresto
