#include "display_width.h"

#include <utf8proc.h>

#include "utf8.h"

namespace kresto {
namespace {

constexpr std::string_view kMarker = "...";

bool is_control(char32_t ch) { return ch < 0x20 || (ch >= 0x7F && ch < 0xA0); }

// A character with what rides on it, and the cells it takes (1 or 2).
struct Cluster {
    std::string text;
    char32_t base = 0;
    int width = 0;
};

// The shown characters of a line, each with the zero-width characters after it.
std::vector<Cluster> clusters(std::string_view text) {
    std::vector<Cluster> out;
    std::string leading;  // zero-width characters before the first shown one
    for (std::size_t i = 0; i < text.size();) {
        char32_t ch = next_utf8(text, i);
        const int w = char_width(ch);
        if (w == 0) {
            if (is_control(ch)) continue;
            append_utf8(out.empty() ? leading : out.back().text, ch);
            continue;
        }
        if (ch == U'\t') ch = U' ';
        Cluster c;
        if (out.empty()) c.text = std::move(leading);
        append_utf8(c.text, ch);
        c.base = ch;
        c.width = w;
        out.push_back(std::move(c));
    }
    return out;
}

std::string join(const std::vector<Cluster>& cs, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t k = from; k < to; ++k) out += cs[k].text;
    return out;
}

// How many clusters from the front fit in `budget` cells, and their width.
std::pair<std::size_t, std::size_t> fit_front(const std::vector<Cluster>& cs, std::size_t budget) {
    std::size_t n = 0, used = 0;
    while (n < cs.size() && used + static_cast<std::size_t>(cs[n].width) <= budget)
        used += cs[n++].width;
    return {n, used};
}

// How many clusters from the back fit in `budget` cells (not reaching `floor`).
std::size_t fit_back(const std::vector<Cluster>& cs, std::size_t budget, std::size_t floor) {
    std::size_t n = 0, used = 0;
    while (cs.size() - n > floor &&
           used + static_cast<std::size_t>(cs[cs.size() - n - 1].width) <= budget) {
        used += cs[cs.size() - n - 1].width;
        ++n;
    }
    return n;
}

std::string trim_middle(const std::vector<Cluster>& cs, std::size_t keep) {
    const auto [left, used] = fit_front(cs, keep - keep / 2);  // the odd cell goes left
    const std::size_t right = fit_back(cs, keep - used, left);
    return join(cs, 0, left) + std::string(kMarker) + join(cs, cs.size() - right, cs.size());
}

// Whole "_"-separated words from both ends, spending at most `keep` cells,
// as trim_label does with bytes.
std::string trim_smart(const std::vector<Cluster>& cs, std::size_t keep) {
    struct Word {
        std::size_t from, to, width;
    };
    std::vector<Word> words{{0, 0, 0}};
    for (std::size_t k = 0; k < cs.size(); ++k) {
        if (cs[k].text == "_") {
            words.back().to = k;
            words.push_back({k + 1, k + 1, 0});
        } else {
            words.back().width += cs[k].width;
        }
    }
    words.back().to = cs.size();
    if (words.size() < 2) return trim_middle(cs, keep);

    std::vector<std::size_t> widths;
    widths.reserve(words.size());
    for (const Word& w : words) widths.push_back(w.width);
    const auto [i, j] = smart_word_runs(widths, keep);
    if (i == 0 && j == words.size()) return trim_middle(cs, keep);
    const std::string front = i == 0 ? std::string() : join(cs, 0, words[i - 1].to);
    const std::string back = j == words.size() ? std::string() : join(cs, words[j].from, cs.size());
    if (front.empty()) return std::string(kMarker) + back;
    if (back.empty()) return front + std::string(kMarker);
    return front + std::string(kMarker) + "_" + back;
}

}  // namespace

int char_width(char32_t ch) {
    if (ch == U'\t') return 1;
    if (is_control(ch)) return 0;
    if (ch > 0x10FFFF) return 1;  // shown as U+FFFD
    const int w = utf8proc_charwidth(static_cast<utf8proc_int32_t>(ch));
    return w < 0 ? 0 : w > 2 ? 2 : w;
}

std::size_t display_width(std::string_view text) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte < 0x7F) {
            ++width;  // printable ASCII
            ++i;
            continue;
        }
        width += static_cast<std::size_t>(char_width(next_utf8(text, i)));
    }
    // Zero-width characters before any shown one ride on nothing; they take
    // no cell either way, so the sum stands.
    return width;
}

std::vector<TextCell> split_cells(std::string_view text) {
    std::vector<TextCell> out;
    for (Cluster& c : clusters(text)) {
        out.push_back({std::move(c.text), c.base, false});
        if (c.width == 2) out.push_back({std::string(), 0, true});
    }
    return out;
}

std::string trim_to_width(std::string_view text, std::size_t max, TrimStrategy strategy) {
    if (display_width(text) <= max) return std::string(text);
    if (max <= kMarker.size()) return std::string(max, '.');
    const std::vector<Cluster> cs = clusters(text);
    const std::size_t keep = max - kMarker.size();
    switch (strategy) {
        case TrimStrategy::End:
            return join(cs, 0, fit_front(cs, keep).first) + std::string(kMarker);
        case TrimStrategy::Start:
            return std::string(kMarker) + join(cs, cs.size() - fit_back(cs, keep, 0), cs.size());
        case TrimStrategy::Middle:
            return trim_middle(cs, keep);
        case TrimStrategy::Smart:
            return trim_smart(cs, keep);
    }
    return trim_middle(cs, keep);
}

}  // namespace kresto
