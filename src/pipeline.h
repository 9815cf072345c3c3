// The render pipeline: layout, labels, scale, canvas, drawing, text.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "error.h"
#include "model.h"
#include "trim.h"

namespace kresto {

// Which picture of the layout is drawn: classic is what the Python module
// returns; faithful is the command's reader-oriented drawing.
enum class Drawing : std::uint8_t { Classic, Faithful };

// Colours of the faithful drawing, when colour is on.
enum class Palette : std::uint8_t { Ansi16, Ansi256, TrueColor };

// What fitting to max_width cut off the right-hand side of a drawing.
struct CutReport {
    std::uint64_t full_width = 0;    // columns the whole drawing needs
    std::uint64_t drawn_width = 0;   // columns drawn
    std::uint64_t hidden_nodes = 0;  // nodes wholly beyond the drawn columns
    std::uint64_t cut_nodes = 0;     // nodes partly beyond them
};

struct RenderOptions {
    std::optional<std::uint64_t> max_width;
    std::optional<std::uint64_t> max_label;
    bool color = false;
    TrimStrategy trim = TrimStrategy::Smart;
    Drawing drawing = Drawing::Classic;
    Palette palette = Palette::Ansi16;
    // When set, the drawing records here what it cut to fit max_width (a
    // drawing that cut nothing leaves full_width == drawn_width).
    CutReport* cut_report = nullptr;
};

// max_width when it is given and at least 5; smaller widths are ignored.
std::optional<std::uint64_t> usable_max_width(const RenderOptions& options);

// A failed render: one of the error kinds, or an internal failure.
using RenderError = std::variant<KrestoError, InternalFailure>;

// The drawing of a DOT text: one line per canvas row, each ended by a line feed.
std::expected<std::string, RenderError> render(std::string_view dot_source,
                                               const RenderOptions& options);

// The drawing of a graph already laid out: everything `render` does after
// the layout. Width fitting cannot lay the graph out again here, so labels it
// shortens are drawn shortened in the boxes of this layout.
std::expected<std::string, RenderError> draw(const LayoutGraph& graph,
                                             const RenderOptions& options);

// The DOT text with the quoted label attribute of every node whose display
// label differs from its own label replaced by the display label.
std::string rewrite_labels(std::string_view dot_source, std::span<const Node> nodes,
                           std::span<const std::string> labels);

// Reads a whole file as UTF-8 text.
Result<std::string> read_text_file(std::string_view path);

}  // namespace kresto
