/*
 * Splits, measures and wraps label text, counting in bytes. The line functions share for_each_line
 * and so agree on what a line is, while wrap_text looks only at blanks, brackets and commas. Its
 * cuts go through cut_at_char, which keeps characters whole.
 */
#include "text_measure.h"

#include <algorithm>

#include "utf8.h"

namespace kresto {
namespace {

// Moves a cut inside a character back to that character's start; a cut that
// would then leave nothing before it takes the whole first character.
std::size_t cut_at_char(std::string_view s, std::size_t cut) {
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < cut) {
        start = i;
        next_utf8(s, i);
    }
    // The walk lands exactly on `cut` only at a character boundary. For "aé" and cut 2 it goes
    // from 1 to 3, so the cut moves back to 1.
    if (i == cut) return cut;
    if (start > 0) return start;
    return i;  // the end of the first character
}

bool is_break(char c) { return c == ' ' || c == '(' || c == ')' || c == ','; }

}  // namespace

std::vector<std::string_view> label_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    for_each_line(text, [&](std::string_view line) { lines.push_back(line); });
    return lines;
}

std::uint64_t line_count(std::string_view text) {
    std::uint64_t n = 0;
    for_each_line(text, [&](std::string_view) { ++n; });
    return std::max<std::uint64_t>(n, 1);
}

std::uint64_t text_width(std::string_view text) {
    std::uint64_t width = 0;
    for_each_line(text, [&](std::string_view line) {
        width = std::max<std::uint64_t>(width, line.size());
    });
    return width;
}

std::vector<std::string> wrap_text(std::string_view text, std::uint64_t width) {
    std::vector<std::string> lines;
    if (width == 0) return lines;
    if (text.size() <= width) {
        lines.emplace_back(text);
        return lines;
    }
    std::string_view s = text;
    while (true) {
        if (s.size() <= width) {
            lines.emplace_back(s);
            break;
        }
        std::size_t cut = static_cast<std::size_t>(width);
        // Searches back from the last byte that fits. A bracket or comma stays on the line, a
        // blank does not: "foo(bar, baz" at width 8 gives "foo(bar," and "baz".
        for (std::size_t p = cut; p-- > 0;) {
            if (is_break(s[p])) {
                cut = s[p] == ' ' ? p : p + 1;
                break;
            }
        }
        // A blank at the very start would give cut 0, which removes nothing and would keep the
        // loop from ending.
        if (cut == 0) cut = 1;
        // A first character wider than `width` is still taken whole, so that line is longer than
        // `width`.
        cut = cut_at_char(s, cut);
        lines.emplace_back(trim_white_space_end(s.substr(0, cut)));
        s.remove_prefix(cut);
        s = trim_white_space_start(s);
        if (s.empty()) break;
    }
    return lines;
}

std::string edge_label_text(std::string_view label, TrimStrategy trim,
                            std::optional<std::uint64_t> max_label) {
    if (max_label && label.size() > *max_label) return trim_label(label, *max_label, trim);
    return std::string(label);
}

}  // namespace kresto
