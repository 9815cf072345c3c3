// Fuzz target: reading a json0 document and drawing it both ways (classic
// and faithful), with every option, and working out how fitting a width
// would split its ranks.
//
// The first byte of the input picks the options (bit 6 also ASCII for the
// faithful drawing); the rest is the document.
// Checked beyond "no crash": both drawings are valid UTF-8 and, with a usable
// max_width, no line of the classic one is wider than max_width characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graphviz.h"
#include "pipeline.h"
#include "rank_split.h"
#include "trim.h"

// A canvas may legitimately need gigabytes; here allocations beyond 256 MiB
// fail instead (the drawing code reports that as a failure of its own).
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1:max_allocation_size_mb=256";
}

namespace {

kresto::RenderOptions options_from(std::uint8_t b) {
    static constexpr std::uint64_t kWidths[] = {0, 4, 5, 7, 12, 40};
    kresto::RenderOptions options;
    options.color = b & 1;
    options.trim = static_cast<kresto::TrimStrategy>((b >> 1) & 3);
    if (b & 8) options.max_width = kWidths[(b >> 4) % 6];
    if (b & 0x80) options.max_label = (b >> 4) & 7;
    return options;
}

// Strict UTF-8; returns the number of characters, or nothing.
std::optional<std::size_t> utf8_chars(std::string_view s) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < s.size(); ++chars) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t len = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3
                                     : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        if (len == 0 || s.size() - i < len) return std::nullopt;
        for (std::size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return std::nullopt;
        i += len;
    }
    return chars;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const kresto::RenderOptions options = options_from(data[0]);
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    auto graph = kresto::parse_json0(text);
    if (!graph) return 0;

    // Whatever the coordinates, names and edges: every edge asked for joins
    // two ranks at least two apart.
    const std::vector<std::uint64_t> cells(graph->nodes.size(), 1 + data[0] % 16);
    (void)kresto::widest_fixed_rank(*graph, cells);
    (void)kresto::turned_width(*graph, cells, 2);
    const std::string split = kresto::split_ranks(*graph, cells, 1 + (data[0] >> 4));
    for (std::size_t at = 0; (at = split.find("minlen=", at)) != std::string::npos;) {
        at += 7;
        if (std::strtoull(split.c_str() + at, nullptr, 10) < 2) std::abort();
    }

    kresto::RenderOptions faithful = options;
    faithful.drawing = kresto::Drawing::Faithful;
    if (data[0] & 0x40) faithful.charset = kresto::Charset::Ascii;
    try {
        auto result = kresto::draw(*graph, faithful);
        if (result && !utf8_chars(result->text)) std::abort();
    } catch (const std::bad_alloc&) {
        // the output text beyond the allocation limit above
    }

    std::optional<std::string> drawing;
    try {
        auto result = kresto::draw(*graph, options);
        if (!result) return 0;  // a canvas too large to address or allocate
        drawing = std::move(result->text);
    } catch (const std::bad_alloc&) {
        return 0;  // the output text beyond the allocation limit above
    }

    if (!utf8_chars(*drawing)) std::abort();
    if (options.max_width && *options.max_width >= 5 && !options.color) {
        std::size_t start = 0;
        for (std::size_t nl; (nl = drawing->find('\n', start)) != std::string::npos; start = nl + 1) {
            if (*utf8_chars(std::string_view(*drawing).substr(start, nl - start)) > *options.max_width)
                std::abort();
        }
    }
    return 0;
}
