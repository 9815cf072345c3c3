// Shortening labels to a byte limit, marking the cut with "...".
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace kresto {

enum class TrimStrategy : std::uint8_t { End = 0, Start = 1, Middle = 2, Smart = 3 };

// Parses "end", "start", "middle" or "smart" in any letter case; otherwise
// the message "unknown trim strategy: " + the text as given.
std::expected<TrimStrategy, std::string> from_str(std::string_view text);

// At most `max` bytes, always valid UTF-8 when the input is.
std::string trim_label(std::string_view text, std::uint64_t max, TrimStrategy strategy);

}  // namespace kresto
