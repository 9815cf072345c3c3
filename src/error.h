// Error kinds of the rendering core and their display texts.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

namespace kresto {

// Starting `dot` failed because no program of that name is on the PATH.
struct DotNotFound {};

// `dot` ran but did not exit with status 0.
struct DotFailed {
    std::string stderr_text;          // everything dot wrote to stderr (lossy UTF-8)
    std::optional<std::int32_t> code; // exit status; absent when a signal ended it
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

// The one error type of the core: a closed set of four kinds.
class KrestoError {
public:
    using Kind = std::variant<DotNotFound, DotFailed, JsonParse, Io>;

    KrestoError(Kind kind) : kind_(std::move(kind)) {}  // NOLINT: implicit by design
    KrestoError(DotNotFound k) : kind_(k) {}
    KrestoError(DotFailed k) : kind_(std::move(k)) {}
    KrestoError(JsonParse k) : kind_(std::move(k)) {}
    KrestoError(Io k) : kind_(std::move(k)) {}

    const Kind& kind() const { return kind_; }
    // The display text, exactly what a Python caller sees as the message.
    std::string text() const;

private:
    Kind kind_;
};

// Shorthand for building a JsonParse error.
inline KrestoError json_error(std::string message) {
    return KrestoError(JsonParse{std::move(message)});
}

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
