#include "colorize.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "color.h"
#include "grid.h"

namespace kresto {
namespace {

constexpr std::string_view kReset = "\x1b[0m";

// One line of the text: its bytes without the line feed (and without a
// carriage return before it), and where its cells start in the colour map.
struct Line {
    std::string_view text;
    std::uint64_t chars = 0;
    std::size_t first_cell = 0;
};

std::vector<Line> split_lines(std::string_view text) {
    std::vector<Line> lines;
    for (std::string_view line : label_lines(text)) lines.push_back(Line{line});
    return lines;
}

std::uint64_t count_chars(std::string_view text) {
    std::uint64_t n = 0;
    for (std::size_t i = 0; i < text.size();) {
        next_utf8(text, i);
        ++n;
    }
    return n;
}

// The colour of every character cell of the text, one byte per cell: 0 for
// none, otherwise 1 + an index into `sequences`. Only cells that exist in
// the text are kept; positions beyond a line's end can never be looked up.
class ColorMap {
public:
    explicit ColorMap(std::vector<Line>& lines) : lines_(lines) {
        std::size_t total = 0;
        for (auto& line : lines_) {
            line.chars = count_chars(line.text);
            line.first_cell = total;
            total += line.chars;
        }
        cells_.assign(total, 0);
    }

    // Index (plus one) of a start sequence, added on first use.
    std::uint8_t intern(std::string_view seq) {
        for (std::size_t k = 0; k < sequences_.size(); ++k) {
            if (sequences_[k] == seq) return static_cast<std::uint8_t>(k + 1);
        }
        sequences_.push_back(seq);
        return static_cast<std::uint8_t>(sequences_.size());
    }

    // Maps the cells of row `row` from column `first` to `first + count - 1`.
    void map_run(std::uint64_t row, std::uint64_t first, std::uint64_t count, std::uint8_t id) {
        used_ = true;
        if (row >= lines_.size()) return;
        const Line& line = lines_[row];
        if (first >= line.chars) return;
        const std::uint64_t n = std::min(count, line.chars - first);
        auto* base = cells_.data() + line.first_cell + first;
        std::fill(base, base + n, id);
    }

    void map_cell(std::uint64_t row, std::uint64_t col, std::uint8_t id) {
        map_run(row, col, 1, id);
    }

    bool empty() const { return !used_; }
    std::uint8_t at(const Line& line, std::uint64_t col) const {
        return cells_[line.first_cell + col];
    }
    std::string_view sequence(std::uint8_t id) const { return sequences_[id - 1]; }

private:
    std::vector<Line>& lines_;
    std::vector<std::uint8_t> cells_;
    std::vector<std::string_view> sequences_;
    bool used_ = false;
};

std::uint64_t add_sat(std::uint64_t a, std::uint64_t b) {
    return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

}  // namespace

std::string colorize(std::string_view text, std::span<const Node> nodes,
                     std::span<const CellRect> rects) {
    std::vector<Line> lines = split_lines(text);
    ColorMap map(lines);

    const std::size_t count = std::min(nodes.size(), rects.size());
    for (std::size_t i = 0; i < count; ++i) {
        const auto& fill = nodes[i].fillcolor;
        const std::string_view start =
            color_to_ansi(fill ? std::optional<std::string_view>(*fill) : std::nullopt).first;
        if (start.empty()) continue;
        const CellRect& r = rects[i];
        // A rectangle without cells has no border.
        if (r.width == 0 || r.height == 0) continue;
        const std::uint8_t id = map.intern(start);
        const std::uint64_t last_col = add_sat(r.col, r.width - 1);
        const std::uint64_t last_row = add_sat(r.row, r.height - 1);
        map.map_run(r.row, r.col, r.width, id);
        map.map_run(last_row, r.col, r.width, id);
        // Side rows beyond the text's last line are never looked up.
        const std::uint64_t side_end = std::min<std::uint64_t>(last_row, lines.size());
        for (std::uint64_t row = r.row + 1; row < side_end; ++row) {
            map.map_cell(row, r.col, id);
            map.map_cell(row, last_col, id);
        }
    }

    if (map.empty()) return std::string(text);

    std::string out;
    out.reserve(text.size() + text.size() / 4 + 16);
    for (std::size_t row = 0; row < lines.size(); ++row) {
        const Line& line = lines[row];
        std::uint8_t current = 0;
        std::uint64_t col = 0;
        for (std::size_t i = 0; i < line.text.size(); ++col) {
            const std::size_t begin = i;
            next_utf8(line.text, i);
            const std::uint8_t id = map.at(line, col);
            if (id != current) {
                if (current != 0) out += kReset;
                if (id != 0) out += map.sequence(id);
                current = id;
            }
            out.append(line.text.substr(begin, i - begin));
        }
        if (current != 0) out += kReset;
        out += '\n';
    }
    while (out.size() >= 2 && out[out.size() - 1] == '\n' && out[out.size() - 2] == '\n') {
        out.pop_back();
    }
    return out;
}

}  // namespace kresto
