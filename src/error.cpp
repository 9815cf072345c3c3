#include "error.h"

#include <cstring>
#include <string>
#include <type_traits>

namespace kresto {

Io Io::from_errno(int err) { return Io{err, {}}; }

Io Io::fixed(std::string msg) { return Io{std::nullopt, std::move(msg)}; }

std::string Io::text() const {
    if (!os_error) return message;
    std::string out = std::strerror(*os_error);
    out += " (os error ";
    out += std::to_string(*os_error);
    out += ')';
    return out;
}

std::string KrestoError::text() const {
    return std::visit(
        [](const auto& k) -> std::string {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, DotNotFound>) {
                return "Graphviz `dot` command not found in PATH. Please install Graphviz.";
            } else if constexpr (std::is_same_v<K, DotFailed>) {
                std::string out = "Graphviz `dot` exited with code ";
                out += k.code ? "Some(" + std::to_string(*k.code) + ")" : std::string("None");
                out += ": ";
                out += k.stderr_text;
                return out;
            } else if constexpr (std::is_same_v<K, JsonParse>) {
                return "Failed to parse Graphviz json0 output: " + k.message;
            } else {
                return k.text();
            }
        },
        kind_);
}

}  // namespace kresto
