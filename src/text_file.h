// Reading a DOT file for a front end that is handed its path.
#pragma once

#include <string>
#include <string_view>

#include "error.h"

namespace kresto {

// The whole file at `path` as UTF-8 text. Fails with Io: the operating
// system's reason when the file cannot be opened or read, or a fixed text
// for a path with a NUL byte or a file that is not valid UTF-8.
Result<std::string> read_text_file(std::string_view path);

}  // namespace kresto
