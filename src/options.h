// What a drawing is asked for and what it gives back: the options of one
// render, the drawing with what fitting a width cut off, and the ways a
// render fails. Every drawing and every front end shares these.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "error.h"
#include "process.h"
#include "trim.h"

namespace kresto {

// Which picture of the layout is drawn: classic is what the Python module
// returns; faithful is the command's reader-oriented drawing.
enum class Drawing : std::uint8_t { Classic, Faithful };

// Colours of the faithful drawing, when colour is on.
enum class Palette : std::uint8_t { Ansi16, Ansi256, TrueColor };

// The characters a drawing's lines, borders and arrowheads are written in:
// box drawing, or printable ASCII (the faithful drawing only). Text keeps
// its own characters.
enum class Charset : std::uint8_t { Unicode, Ascii };

struct RenderOptions {
    std::optional<std::uint64_t> max_width;
    std::optional<std::uint64_t> max_label;
    bool color = false;
    TrimStrategy trim = TrimStrategy::Smart;
    Drawing drawing = Drawing::Classic;
    Palette palette = Palette::Ansi16;
    Charset charset = Charset::Unicode;
    // Bounds on every run of dot for this render: a time limit, a check
    // for the caller's wish to stop.
    RunLimits dot_limits;
    // Without max_width: a width the faithful drawing is fitted to when it
    // can be without losing anything (a terminal's window); when it cannot,
    // the drawing is drawn whole.
    std::optional<std::uint64_t> fit_width;
};

// max_width when it is given and at least 5; smaller widths are ignored.
inline std::optional<std::uint64_t> usable_max_width(const RenderOptions& options) {
    if (options.max_width && *options.max_width >= 5) return options.max_width;
    return std::nullopt;
}

// What fitting to max_width cut off the right-hand side of a drawing.
struct CutReport {
    std::uint64_t full_width = 0;    // columns the whole drawing needs
    std::uint64_t drawn_width = 0;   // columns drawn
    std::uint64_t hidden_nodes = 0;  // nodes wholly beyond the drawn columns
    std::uint64_t cut_nodes = 0;     // nodes partly beyond them
};

// What fitting a width did beyond compacting the drawing, before anything
// was cut: node labels wrapped onto more lines, the leaves of wide ranks
// staggered over more ranks, the ranks laid out left to right, wide ranks
// split over more ranks, ranks across the width laid out closer with
// nothing else done (each with a new layout), labels shortened.
struct FitReport {
    std::uint64_t width = 0;  // the columns fitted to; 0 when none of this was done
    bool wrapped = false;
    bool staggered = false;
    bool left_to_right = false;
    bool shortened = false;
    bool split = false;
    bool closer = false;
};

// A finished drawing: one line per canvas row, each ended by a line feed,
// what fitting did to it, and what fitting cut off (a drawing that cut
// nothing has full_width == drawn_width).
struct Rendered {
    std::string text;
    CutReport cut;
    FitReport fit;
};

// A failed render: one of the error kinds, or an internal failure.
using RenderError = std::variant<KrestoError, InternalFailure>;

}  // namespace kresto
