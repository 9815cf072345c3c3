// Colour names of Graphviz's default (X11) colour scheme.
#pragma once

#include <optional>
#include <string_view>

#include "color.h"

namespace kresto {

// The value of an X11 colour name given in lower case ("hotpink",
// "lightblue2"), if it is one.
std::optional<RGB> x11_color(std::string_view lower_name);

}  // namespace kresto
