// Error kinds of the rendering core and their display texts, and the one
// way every front end shows text that came from outside (the DOT input,
// dot's messages, file names) in a message: with whatever a terminal would
// act on written out visibly.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kresto {

// Starting `dot` failed because no program of that name is on the PATH.
struct DotNotFound {};

// `dot` ran but did not exit with status 0.
struct DotFailed {
    std::string stderr_text;          // everything dot wrote to stderr (lossy UTF-8)
    std::optional<std::int32_t> code; // exit status; absent when a signal ended it
};

// `dot` was ended before it finished: it ran longer than the time limit the
// caller set, or the caller asked for it to stop.
struct DotStopped {
    std::optional<double> time_limit;  // the limit in seconds; absent when stopped
};

// dot succeeded but its standard output is not the expected json0 document.
struct JsonParse {
    std::string message;
};

// Any other input/output failure: an OS error number or a fixed message.
struct Io {
    std::optional<int> os_error;  // errno value, when the failure came from the OS
    std::string message;          // fixed message of the I/O layer otherwise

    static Io from_errno(int err);
    static Io fixed(std::string msg);
    std::string text() const;
};

// The one error type of the core: a closed set of kinds.
class KrestoError {
public:
    using Kind = std::variant<DotNotFound, DotFailed, JsonParse, Io, DotStopped>;

    KrestoError(Kind kind) : kind_(std::move(kind)) {}  // NOLINT: implicit by design
    KrestoError(DotNotFound k) : kind_(k) {}
    KrestoError(DotFailed k) : kind_(std::move(k)) {}
    KrestoError(JsonParse k) : kind_(std::move(k)) {}
    KrestoError(Io k) : kind_(std::move(k)) {}
    KrestoError(DotStopped k) : kind_(k) {}

    const Kind& kind() const { return kind_; }
    // The display text, exactly what a Python caller sees as the message,
    // shown by visible_text (line feeds and tabs kept).
    std::string text() const;

private:
    Kind kind_;
};

// Shorthand for building a JsonParse error.
inline KrestoError json_error(std::string message) {
    return KrestoError(JsonParse{std::move(message)});
}

// How visible_text treats line feeds and tabs.
enum class Breaks : std::uint8_t { Keep, Show };

// The text with every character that a terminal would act on, or that
// shows nothing, written out: C0 and C1 controls (line feed and tab only
// with Breaks::Show), DEL, and the invisible format characters (the
// bidirectional controls, zero-width characters and the like, Unicode's Cf,
// and the line and paragraph separators) as \xNN below U+0100 and \uNNNN
// or \UNNNNNNNN above; bytes that are not UTF-8 as \xNN. Any other text
// comes back unchanged.
std::string visible_text(std::string_view text, Breaks breaks = Breaks::Keep);

// The seconds of a time limit as the shortest decimal that reads back as
// the same number ("1", "0.25").
std::string seconds_text(double seconds);

template <class T>
using Result = std::expected<T, KrestoError>;

// A failure that is not one of the error kinds above: a broken invariant or
// an exhausted limit (a canvas too large to address or allocate).
struct InternalFailure {
    enum class Kind : std::uint8_t { OutOfMemory, Limit };
    Kind kind;
    std::string message;
};

}  // namespace kresto
