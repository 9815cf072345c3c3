/*
 * Reads a whole file and refuses content that is not valid UTF-8, passing read errors on
 * unchanged.
 */
#include "text_file.h"

#include "dot_text.h"
#include "utf8.h"

namespace kresto {

Result<std::string> read_text_file(std::string_view path) {
    auto text = read_whole_file(path);
    if (text && !utf8_fault(*text).empty())
        return std::unexpected(Io::fixed("stream did not contain valid UTF-8"));
    return text;
}

}  // namespace kresto
