// How many terminal cells text takes, measured with utf8proc, and text cut
// into cells or trimmed to a number of cells.
//
// Widths are per character, as terminals advance the cursor: East Asian wide
// and full-width characters (CJK, most emoji) take 2 cells; combining marks,
// other zero-width characters (U+200B, joiners, variation selectors) take 0
// and ride on the character before them; everything else takes 1. Control
// characters (C0, DEL, C1) would move a terminal's cursor, so they are never
// shown: they take 0 cells and yield no cell, except a tab, which shows as one
// blank. Bytes that are not UTF-8 show as U+FFFD, one cell each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "trim.h"

namespace kresto {

// Cells one character takes: 0, 1 or 2 (controls 0, a tab 1).
int char_width(char32_t ch);

// Cells a line of text takes: the sum of its characters' widths.
std::size_t display_width(std::string_view text);

// One terminal cell of a line of text.
struct TextCell {
    // The character shown here with the zero-width characters that follow it,
    // as UTF-8; empty in the right half of a wide character.
    std::string text;
    // The character itself (U+0020 for a tab, U+FFFD for a bad byte); 0 in
    // the right half of a wide character.
    char32_t base = 0;
    bool right_half = false;  // the second cell of a wide character
};

// The cells of a line, left to right: display_width(text) of them. Zero-width
// characters before the first shown character join its cell; with no shown
// character at all there are no cells.
std::vector<TextCell> split_cells(std::string_view text);

// The text shortened to at most `max` cells, the cut marked with "..." as
// trim_label marks it (End, Start, Middle; Smart keeps whole "_"-separated
// words from both ends when it can). Never splits a character from its
// combining marks nor keeps half of a wide character, so the result may be a
// cell narrower than `max`. Controls are dropped and tabs become blanks in a
// trimmed result; text that fits is returned unchanged.
std::string trim_to_width(std::string_view text, std::size_t max, TrimStrategy strategy);

}  // namespace kresto
