// The characters both drawings draw the same things with: the junctions of
// light lines (and the faithful drawing's heavy ones), arrowheads, and the
// frame of a cluster (light corners and light double-dash sides).
#pragma once

#include <array>
#include <cstdint>

namespace kresto {

// The light line characters of the sets of directions a line takes from a
// cell (bit 0 up, 1 down, 2 left, 3 right): a line, a corner, a tee or a
// cross.
inline constexpr std::array<char32_t, 16> kJunctions = {
    U' ',       // none
    U'\u2502',  // up                  │
    U'\u2502',  // down                │
    U'\u2502',  // up down             │
    U'\u2500',  // left                ─
    U'\u2518',  // up left             ┘
    U'\u2510',  // down left           ┐
    U'\u2524',  // up down left        ┤
    U'\u2500',  // right               ─
    U'\u2514',  // up right            └
    U'\u250C',  // down right          ┌
    U'\u251C',  // up down right       ├
    U'\u2500',  // left right          ─
    U'\u2534',  // up left right       ┴
    U'\u252C',  // down left right     ┬
    U'\u253C',  // all four            ┼
};

// The junction of a set of directions.
constexpr char32_t junction(std::uint8_t directions) { return kJunctions[directions & 0xFu]; }

// The same in heavy lines, for bold and dashed edges.
inline constexpr std::array<char32_t, 16> kHeavyJunctions = {
    U' ', U'┃', U'┃', U'┃', U'━', U'┛', U'┓', U'┫',
    U'━', U'┗', U'┏', U'┣', U'━', U'┻', U'┳', U'╋'};

// The directions a light or heavy junction character (or a crossing of a
// light and a heavy line) joins, the inverse of the two tables above: a
// straight stroke joins both of its ends; 0 for any other character.
constexpr std::uint8_t junction_directions(char32_t c) {
    if (c == U'┿' || c == U'╂') return 0xF;
    for (std::uint8_t d = 15; d > 0; --d)
        if (kJunctions[d] == c || kHeavyJunctions[d] == c) return d;
    return 0;
}

// Arrowheads, by the way they point.
inline constexpr char32_t kArrowDown = U'\u25BC';   // ▼
inline constexpr char32_t kArrowUp = U'\u25B2';     // ▲
inline constexpr char32_t kArrowRight = U'\u25B6';  // ▶
inline constexpr char32_t kArrowLeft = U'\u25C0';   // ◀

// A cluster's frame.
inline constexpr char32_t kFrameTopLeft = U'\u250C';      // ┌
inline constexpr char32_t kFrameTopRight = U'\u2510';     // ┐
inline constexpr char32_t kFrameBottomLeft = U'\u2514';   // └
inline constexpr char32_t kFrameBottomRight = U'\u2518';  // ┘
inline constexpr char32_t kFrameHorizontal = U'\u254C';   // ╌
inline constexpr char32_t kFrameVertical = U'\u254E';     // ╎

}  // namespace kresto
