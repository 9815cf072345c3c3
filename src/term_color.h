// Graphviz colour values as the text colours of the faithful drawing, in the
// terminal's 16 colours, its 256 colours or true colour.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "color.h"
#include "options.h"

namespace kresto {

// A Graphviz colour value: the first colour of a list ("red:blue",
// "red;0.3:blue"); "#rrggbb" or "#rrggbbaa"; "H,S,V" or "H S V", each from
// 0 to 1; or an X11 colour name in any letter case, also after its scheme
// ("/x11/red"). Nothing for anything else, names of other schemes included.
std::optional<RGB> parse_color(std::string_view value);

// The sequence that starts text in a colour, in the palette's form; empty
// for a colour that the 16-colour form leaves to the terminal's own text
// colour (near white). Dark greys and black take the 16-colour bright black
// in every palette, so that they stay readable on a dark background.
std::string color_start(RGB color, Palette palette);

}  // namespace kresto
