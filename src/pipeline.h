// The render pipeline: layout, labels, scale, canvas, drawing, text.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "error.h"
#include "trim.h"

namespace kresto {

struct RenderOptions {
    std::optional<std::uint64_t> max_width;
    std::optional<std::uint64_t> max_label;
    bool color = false;
    TrimStrategy trim = TrimStrategy::Smart;
};

// A failed render: one of the error kinds, or an internal failure.
using RenderError = std::variant<KrestoError, InternalFailure>;

std::expected<std::string, RenderError> render(std::string_view dot_source,
                                               const RenderOptions& options);

}  // namespace kresto
