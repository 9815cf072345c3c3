// Graphviz colour values: reading them and classifying them into ANSI
// colours or border styles.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace kresto {

struct RGB {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    friend constexpr bool operator==(RGB, RGB) = default;
};

struct BorderStyle {
    char32_t top_left;
    char32_t horizontal;
    char32_t top_right;
    char32_t vertical;
    char32_t bottom_left;
    char32_t bottom_right;
    friend constexpr bool operator==(const BorderStyle&, const BorderStyle&) = default;
};

inline constexpr BorderStyle kLightSolid{U'┌', U'─', U'┐', U'│', U'└', U'┘'};

// "#rrggbb" or one of the known names; anything else is light grey.
RGB color_to_rgb(std::string_view text);

// The start sequence of the 16-colour form of a colour; empty for near
// white, which the terminal's own text colour shows as well.
std::string_view ansi16(RGB rgb);

// (start, reset) escape sequences; both empty when the colour has no ANSI form.
std::pair<std::string_view, std::string_view> color_to_ansi(std::optional<std::string_view> color);

BorderStyle color_to_border(std::optional<std::string_view> color);

}  // namespace kresto
