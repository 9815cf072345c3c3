/*
 * Supplies the encoder's two translations: drawing glyphs to ASCII characters and colours to
 * terminal sequences. The glyph table is sorted while compiling, so that ascii_glyph can find a
 * code point by binary search. TextEncoder::glyph comes here only when the charset is not Unicode,
 * and the colour side hands over to the free color_start with the encoder's palette.
 */
#include "text_encoder.h"

#include <algorithm>
#include <array>
#include <utility>

#include "term_color.h"

namespace kresto {
namespace {

// ASCII stand-ins of the drawing's glyphs, by code point.
constexpr auto kAscii = [] {
    auto table = std::to_array<std::pair<char32_t, char>>({
        {U'\u2025', '.'},  // ‥ dotted side
        {U'\u2219', ':'},  // ∙ dotted side, upright
        {U'\u2500', '-'},  // ─
        {U'\u2501', '='},  // ━ bold
        {U'\u2502', '|'},  // │
        {U'\u2503', '#'},  // ┃ bold
        {U'\u2504', '-'},  // ┄
        {U'\u2505', '~'},  // ┅ dashed side
        {U'\u2506', ':'},  // ┆
        {U'\u2507', '!'},  // ┇ dashed side, upright
        {U'\u2508', '.'},  // ┈ dotted line
        {U'\u250A', '.'},  // ┊ dotted line, upright
        {U'\u250C', '+'},  {U'\u250F', '+'},  {U'\u2510', '+'},  {U'\u2513', '+'},
        {U'\u2514', '+'},  {U'\u2517', '+'},  {U'\u2518', '+'},  {U'\u251B', '+'},
        {U'\u251C', '+'},  {U'\u2520', '+'},  {U'\u2523', '+'},  {U'\u2524', '+'},
        {U'\u2528', '+'},  {U'\u252B', '+'},  {U'\u252C', '+'},  {U'\u252F', '+'},
        {U'\u2533', '+'},  {U'\u2534', '+'},  {U'\u2537', '+'},  {U'\u253B', '+'},
        {U'\u253C', '+'},  {U'\u253F', '+'},  {U'\u2542', '+'},  {U'\u254B', '+'},
        {U'\u254C', '-'},  // ╌ frame
        {U'\u254D', '~'},  // ╍ dashed line
        {U'\u254E', ':'},  // ╎ frame, upright
        {U'\u254F', '!'},  // ╏ dashed line, upright
        {U'\u2550', '='},  // ═ double
        {U'\u2551', '#'},  // ║ double, upright
        {U'\u2554', '#'},  {U'\u2557', '#'},  {U'\u255A', '#'},  {U'\u255D', '#'},
        {U'\u2560', '#'},  {U'\u2563', '#'},  {U'\u2566', '#'},  {U'\u2569', '#'},
        {U'\u256C', '#'},
        {U'\u256D', '.'},  // ╭ rounded
        {U'\u256E', '.'},  // ╮
        {U'\u256F', '\''},  // ╯
        {U'\u2570', '\''},  // ╰
        {U'\u2574', '-'},  {U'\u2575', '|'},  {U'\u2576', '-'},  {U'\u2577', '|'},
        {U'\u2578', '='},  {U'\u2579', '#'},  {U'\u257A', '='},  {U'\u257B', '#'},
        {U'\u2227', '^'},  // ∧ crow's foot
        {U'\u2228', 'v'},  // ∨
        {U'\u25A0', '#'},  // ■
        {U'\u25A1', 'o'},  // □
        {U'\u25AC', '-'},  // ▬ tee
        {U'\u25AE', '|'},  // ▮
        {U'\u25B2', '^'},  // ▲
        {U'\u25B3', '^'},  // △
        {U'\u25B6', '>'},  // ▶
        {U'\u25B7', '>'},  // ▷
        {U'\u25BC', 'v'},  // ▼
        {U'\u25BD', 'v'},  // ▽
        {U'\u25C0', '<'},  // ◀
        {U'\u25C1', '<'},  // ◁
        {U'\u25C6', '*'},  // ◆
        {U'\u25C7', 'o'},  // ◇
        {U'\u25CB', 'o'},  // ○
        {U'\u25CF', '*'},  // ●
    });
    // Pairs compare by code point first, which is the order the search in ascii_glyph relies on,
    // so a new entry may be added anywhere above. Each code point should have one entry, since
    // only the first match is found.
    std::ranges::sort(table);
    return table;
}();

}  // namespace

char32_t ascii_glyph(char32_t glyph) {
    // Control characters and DEL fall outside this range and are not in the table, so they come
    // out as '*'.
    if (glyph >= 0x20 && glyph < 0x7F) return glyph;
    // The search returns the first entry not below the glyph, which need not be the glyph itself:
    // U+2509 lands on the entry for U+250A. Hence the comparison before its character is used.
    const auto at = std::ranges::lower_bound(kAscii, glyph, {}, &std::pair<char32_t, char>::first);
    if (at != kAscii.end() && at->first == glyph) return static_cast<char32_t>(at->second);
    return U'*';
}

std::string TextEncoder::color_start(RGB color) const {
    // The qualified name is needed, since inside the class the plain one finds this member and
    // hides the free function. Without a palette the result is empty.
    return palette_ ? kresto::color_start(color, *palette_) : std::string();
}

}  // namespace kresto
