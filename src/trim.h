// Shortening labels to a byte limit, marking the cut with "...".
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <span>
#include <string_view>

namespace kresto {

enum class TrimStrategy : std::uint8_t { End = 0, Start = 1, Middle = 2, Smart = 3 };

// Parses "end", "start", "middle" or "smart" in any letter case; otherwise
// the message "unknown trim strategy: " + the text as given.
std::expected<TrimStrategy, std::string> from_str(std::string_view text);

// At most `max` bytes, always valid UTF-8 when the input is.
std::string trim_label(std::string_view text, std::uint64_t max, TrimStrategy strategy);

// The words the smart strategy keeps of "_"-separated words of the given
// widths, in whatever measure (bytes, cells), spending at most `keep`: whole
// words taken alternately from the front and the back, front first, each
// costing its width and one for the separator it brings. The front run is
// words [0, front), the back run words [back, widths.size()).
struct WordRuns {
    std::size_t front = 0;
    std::size_t back = 0;
};
WordRuns smart_word_runs(std::span<const std::size_t> widths, std::size_t keep);

}  // namespace kresto
