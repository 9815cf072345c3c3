#include "trim.h"

#include <vector>

#include "ascii_case.h"

namespace kresto {
namespace {

constexpr std::string_view kMarker = "...";

constexpr bool is_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The first `n` bytes, shortened to end on a character boundary.
std::string_view head(std::string_view text, std::size_t n) {
    // A UTF-8 character has at most three continuation bytes.
    for (int k = 0; k < 3 && n > 0 && n < text.size() && is_continuation(text[n]); ++k) --n;
    return text.substr(0, n);
}

// The last `n` bytes, shortened to begin on a character boundary.
std::string_view tail(std::string_view text, std::size_t n) {
    std::size_t start = text.size() - n;
    for (int k = 0; k < 3 && start < text.size() && is_continuation(text[start]); ++k) ++start;
    return text.substr(start);
}

std::string join3(std::string_view a, std::string_view b, std::string_view c) {
    std::string out;
    out.reserve(a.size() + b.size() + c.size());
    out.append(a).append(b).append(c);
    return out;
}

std::string trim_middle(std::string_view text, std::size_t keep) {
    const std::size_t right = keep / 2;
    const std::size_t left = keep - right;  // the odd byte goes to the left
    return join3(head(text, left), kMarker, tail(text, right));
}

// Whole "_"-separated words from both ends, spending at most `keep` bytes.
std::string trim_smart(std::string_view text, std::size_t keep) {
    std::vector<std::string_view> words;
    for (std::size_t start = 0;;) {
        const std::size_t us = text.find('_', start);
        if (us == std::string_view::npos) {
            words.push_back(text.substr(start));
            break;
        }
        words.push_back(text.substr(start, us - start));
        start = us + 1;
    }
    if (words.size() < 2) return trim_middle(text, keep);

    std::vector<std::size_t> widths;
    widths.reserve(words.size());
    for (const std::string_view w : words) widths.push_back(w.size());
    const auto [i, j] = smart_word_runs(widths, keep);
    if (i == 0 && j == words.size()) return trim_middle(text, keep);

    // The runs are contiguous in the text, separators included.
    const std::string_view front =
        i == 0 ? std::string_view{} : text.substr(0, static_cast<std::size_t>(
                                                         words[i - 1].data() + words[i - 1].size() -
                                                         text.data()));
    const std::string_view back =
        j == words.size() ? std::string_view{}
                          : text.substr(static_cast<std::size_t>(words[j].data() - text.data()));
    if (front.empty()) return join3({}, kMarker, back);
    if (back.empty()) return join3(front, kMarker, {});
    std::string out = join3(front, kMarker, "_");
    out.append(back);
    return out;
}

}  // namespace

std::expected<TrimStrategy, std::string> from_str(std::string_view text) {
    // Letter case is ignored. Plain ASCII lower-casing gives the same answer as
    // full Unicode lower-casing here: no non-ASCII character lower-cases to any
    // of the letters of end, start, middle or smart (U+0130 lower-cases to two
    // characters, an i and a combining dot, so it never matches either).
    const std::string lower = ascii_lower(text);
    if (lower == "end") return TrimStrategy::End;
    if (lower == "start") return TrimStrategy::Start;
    if (lower == "middle") return TrimStrategy::Middle;
    if (lower == "smart") return TrimStrategy::Smart;
    return std::unexpected("unknown trim strategy: " + std::string(text));
}

WordRuns smart_word_runs(std::span<const std::size_t> widths, std::size_t keep) {
    std::size_t i = 0;              // front run: words[0, i)
    std::size_t j = widths.size();  // back run: words[j, n)
    std::size_t spent = 0;
    const auto try_front = [&] {
        if (i >= j) return false;
        const std::size_t cost = widths[i] + (i > 0 ? 1 : 0);
        if (spent + cost > keep) return false;
        spent += cost;
        ++i;
        return true;
    };
    const auto try_back = [&] {
        if (i >= j) return false;
        const std::size_t cost = widths[j - 1] + 1;
        if (spent + cost > keep) return false;
        spent += cost;
        --j;
        return true;
    };
    // Alternate, front first. Once a front word does not fit, only back words
    // can still be taken (spending never decreases), and the other way round.
    for (;;) {
        if (try_front()) {
            try_back();
        } else if (!try_back()) {
            break;
        }
    }
    return {i, j};
}

std::string trim_label(std::string_view text, std::uint64_t max, TrimStrategy strategy) {
    if (text.size() <= max) return std::string(text);
    // Here max < text.size(), so it fits a size_t.
    const auto limit = static_cast<std::size_t>(max);
    if (limit <= kMarker.size()) return std::string(limit, '.');
    const std::size_t keep = limit - kMarker.size();
    switch (strategy) {
        case TrimStrategy::End:
            return join3(head(text, keep), kMarker, {});
        case TrimStrategy::Start:
            return join3({}, kMarker, tail(text, keep));
        case TrimStrategy::Middle:
            return trim_middle(text, keep);
        case TrimStrategy::Smart:
            return trim_smart(text, keep);
    }
    return trim_middle(text, keep);  // not reached: every strategy is handled above
}

}  // namespace kresto
