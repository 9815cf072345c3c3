#include "text_file.h"

#include "process.h"
#include "utf8.h"

namespace kresto {

Result<std::string> read_text_file(std::string_view path) {
    if (path.find('\0') != std::string_view::npos)
        return std::unexpected(Io::fixed("file name contained an unexpected NUL byte"));
    const std::string name(path);
    auto fd = open_for_reading(name.c_str());
    if (!fd) return std::unexpected(Io::from_errno(fd.error()));
    std::string text;
    if (const int err = read_to_end(*fd, text)) return std::unexpected(Io::from_errno(err));
    if (!utf8_fault(text).empty()) return std::unexpected(Io::fixed("stream did not contain valid UTF-8"));
    return text;
}

}  // namespace kresto
