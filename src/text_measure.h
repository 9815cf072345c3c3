// Measuring label texts the way the drawings lay them out: lines, widths in
// UTF-8 bytes, wrapping to a width and shortening to a limit. Every stage
// that sizes or places a label measures it here, so that boxes, lanes and
// label blocks agree on a label's size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "trim.h"

namespace kresto {

// Calls f with each line of a label: split at line feeds, a carriage return
// before a line feed dropped, no empty line after a final line feed; the
// empty text has no lines.
template <class F>
void for_each_line(std::string_view text, F&& f) {
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t lf = text.find('\n', start);
        if (lf == std::string_view::npos) {
            f(text.substr(start));
            return;
        }
        std::size_t end = lf;
        if (end > start && text[end - 1] == '\r') --end;
        f(text.substr(start, end - start));
        start = lf + 1;
    }
}

// The lines of a label, split as for_each_line says.
std::vector<std::string_view> label_lines(std::string_view text);

// The number of lines, a label without lines counting as one line.
std::uint64_t line_count(std::string_view text);

// The greatest line length in UTF-8 bytes (0 for no lines).
std::uint64_t text_width(std::string_view text);

// Lines of at most `width` bytes: cut after the last blank, parenthesis or
// comma that fits (a blank itself is dropped), else at the width, never
// inside a character; blanks around a cut are dropped. Nothing for width 0.
std::vector<std::string> wrap_text(std::string_view text, std::uint64_t width);

// An edge label as drawn: shortened to max_label bytes when it is longer.
std::string edge_label_text(std::string_view label, TrimStrategy trim,
                            std::optional<std::uint64_t> max_label);

}  // namespace kresto
