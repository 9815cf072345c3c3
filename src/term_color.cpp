/*
 * Turns a Graphviz colour value into RGB, and RGB into the escape sequence that starts text in it.
 * The parser reduces a list to its first entry and lets the first character decide between hex
 * digits, HSV numbers and a name. The writer asks for the 16-colour form first in every palette,
 * because an empty or bright black answer there overrides the finer palettes.
 */
#include "term_color.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "ascii_case.h"
#include "color_names.h"

namespace kresto {
namespace {

int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<RGB> parse_hex(std::string_view t) {
    // The size test also guards the indexing below. In the nine-character form the last two
    // characters are not read, as the result has no alpha.
    if ((t.size() != 7 && t.size() != 9) || t[0] != '#') return std::nullopt;
    std::array<int, 3> v{};
    for (std::size_t i = 0; i < 3; ++i) {
        const int hi = hex(t[1 + 2 * i]), lo = hex(t[2 + 2 * i]);
        if (hi < 0 || lo < 0) return std::nullopt;
        v[i] = hi * 16 + lo;
    }
    return RGB{static_cast<std::uint8_t>(v[0]), static_cast<std::uint8_t>(v[1]), static_cast<std::uint8_t>(v[2])};
}

std::optional<RGB> parse_hsv(std::string_view t) {
    std::array<double, 3> v{};
    std::size_t i = 0;
    for (double& x : v) {
        while (i < t.size() && (t[i] == ' ' || t[i] == ',')) ++i;
        const auto [end, ec] = std::from_chars(t.data() + i, t.data() + t.size(), x);
        // from_chars also accepts "inf" and "nan", and clamp would let a NaN through to the
        // integer conversion below.
        if (ec != std::errc() || !std::isfinite(x)) return std::nullopt;
        x = std::clamp(x, 0.0, 1.0);
        i = static_cast<std::size_t>(end - t.data());
    }
    while (i < t.size() && (t[i] == ' ' || t[i] == ',')) ++i;
    // Anything left after the third number, such as a fourth one, makes the whole value invalid.
    if (i != t.size()) return std::nullopt;
    const double h = v[0] * 6.0, s = v[1], val = v[2];
    // Hue 1 gives h = 6, which is held in sector 5 with f = 1; q then equals p, the same red as
    // hue 0. For "0.5 1 1" h is 3, so sector 3 with f = 0 gives r = 0, g = 1, b = 1, cyan.
    const int sector = std::min(static_cast<int>(h), 5);
    const double f = h - sector, p = val * (1 - s), q = val * (1 - s * f), u = val * (1 - s * (1 - f));
    double r = val, g = u, b = p;
    switch (sector) {
    case 1: r = q; g = val; b = p; break;
    case 2: r = p; g = val; b = u; break;
    case 3: r = p; g = q; b = val; break;
    case 4: r = u; g = p; b = val; break;
    case 5: r = val; g = p; b = q; break;
    default: break;
    }
    auto byte = [](double x) { return static_cast<std::uint8_t>(std::lround(x * 255.0)); };
    return RGB{byte(r), byte(g), byte(b)};
}

// The nearest of the 256-colour palette's cube and grey ramp.
int ansi256(RGB c) {
    static constexpr std::array<int, 6> kLevels = {0, 95, 135, 175, 215, 255};
    auto level = [](int v) {
        int best = 0;
        // A tie keeps the lower level: 115 is 20 away from both 95 and 135 and takes 95.
        for (int k = 1; k < 6; ++k)
            if (std::abs(kLevels[k] - v) < std::abs(kLevels[best] - v)) best = k;
        return best;
    };
    const int r = level(c.r), g = level(c.g), b = level(c.b);
    auto dist = [&](int x, int y, int z) {
        return (x - c.r) * (x - c.r) + (y - c.g) * (y - c.g) + (z - c.b) * (z - c.b);
    };
    const int cube = dist(kLevels[r], kLevels[g], kLevels[b]);
    const int mean = (c.r + c.g + c.b) / 3;
    // The ramp runs from 8 to 238 in steps of 10, and the 5 rounds to the nearest step: a mean of
    // 100 gives step 9, grey 98. The clamp holds means beyond either end.
    const int step = std::clamp((mean - 8 + 5) / 10, 0, 23);
    const int grey = 8 + 10 * step;
    // The grey must be strictly nearer, so a tie goes to the cube. For (100, 100, 100) the cube's
    // 95s are at squared distance 75 and grey 98 at 12, which gives colour 241.
    if (dist(grey, grey, grey) < cube) return 232 + step;
    return 16 + 36 * r + 6 * g + b;
}

}  // namespace

std::optional<RGB> parse_color(std::string_view value) {
    // The weight after ';' belongs to the first entry, so "red;0.3:blue" becomes "red;0.3" and
    // then "red". Without a separator find returns npos and the text stays whole.
    value = value.substr(0, value.find(':'));
    value = value.substr(0, value.find(';'));
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
    if (value.empty()) return std::nullopt;
    if (value.front() == '#') return parse_hex(value);
    if ((value.front() >= '0' && value.front() <= '9') || value.front() == '.') return parse_hsv(value);
    if (value.front() == '/') {  // "/scheme/name" or "//name"
        // For "/x11/red" the second slash is at 4, leaving "x11" as the scheme and "red" as the
        // name. "//red" has an empty scheme and is accepted; "/red" has no second slash and is
        // refused.
        const std::size_t slash = value.find('/', 1);
        if (slash == std::string_view::npos) return std::nullopt;
        const std::string_view scheme = value.substr(1, slash - 1);
        if (!scheme.empty() && scheme != "x11" && scheme != "X11") return std::nullopt;
        value = value.substr(slash + 1);
    }
    if (value.size() > 33) return std::nullopt;  // longer than any name
    return x11_color(ascii_lower(value));
}

std::string color_start(RGB color, Palette palette) {
    const std::string_view base = ansi16(color);
    if (base.empty() || base == "\x1b[90m" || palette == Palette::Ansi16) return std::string(base);
    if (palette == Palette::Ansi256) return "\x1b[38;5;" + std::to_string(ansi256(color)) + "m";
    return "\x1b[38;2;" + std::to_string(color.r) + ";" + std::to_string(color.g) + ";" +
           std::to_string(color.b) + "m";
}

}  // namespace kresto
