// Turning a canvas into text. The canvas holds what is drawn, not how it is
// written: lines as the directions they take, glyphs of the drawing (box
// sides, arrowheads, marks) apart from characters of text, and colours as
// colours. An encoder says how each of them is written: the drawing in
// box-drawing characters or in plain ASCII, colours as the ANSI sequences
// of a terminal palette, or not at all.
#pragma once

#include <optional>
#include <string>

#include "color.h"
#include "options.h"

namespace kresto {

// The printable ASCII character that stands for a glyph of the drawing:
// corners, junctions and crossings `+`; light lines and sides `-` and `|`;
// bold ones `=` and `#`; dashed ones `~` and `!`; dotted ones `.`; a
// cluster frame's sides `-` and `:`; rounded corners `.` above and `'`
// below; double borders `#` and `=`; arrowheads `v ^ > <`, hollow ones
// too; a point, a dot or a diamond `*`, hollow ones `o`; a box `#`; a tee
// `-` or `|`. The blank stays a blank, printable ASCII stays itself, and any
// other glyph is `*`.
char32_t ascii_glyph(char32_t glyph);

class TextEncoder {
public:
    // UTF-8 text, the drawing's glyphs in `charset` (text keeps its own
    // characters either way); colours as ANSI sequences in `palette`, or
    // none without one.
    explicit TextEncoder(Charset charset = Charset::Unicode,
                         std::optional<Palette> palette = Palette::Ansi16)
        : charset_(charset), palette_(palette) {}

    Charset charset() const { return charset_; }
    bool colored() const { return palette_.has_value(); }

    // The character a glyph of the drawing (given in box drawing) is
    // written as.
    char32_t glyph(char32_t g) const { return charset_ == Charset::Unicode ? g : ascii_glyph(g); }

    // The sequence that starts text in `color`; empty when the colour is
    // left to the terminal's own text colour (near white), or colours are
    // not written.
    std::string color_start(RGB color) const;

private:
    Charset charset_;
    std::optional<Palette> palette_;
};

}  // namespace kresto
