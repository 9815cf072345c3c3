// The characters both drawings draw the same things with: arrowheads, and
// the frame of a cluster (light corners and light double-dash sides).
#pragma once

namespace kresto {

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
