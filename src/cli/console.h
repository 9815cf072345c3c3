// The command's dealings with the process around it: reading input, writing
// output, the terminal's size and a pager. Errors are errno values.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace kresto {

// Everything that can be read from the descriptor until end of file.
std::expected<std::string, int> read_all(int fd);

// The whole file at `path`.
std::expected<std::string, int> read_file(const std::string& path);

// Writes all of `data`, waiting for room on a non-blocking descriptor; 0 or
// the errno of the failed write.
int write_all(int fd, std::string_view data);

// Writes `data` to a new or emptied file; 0 or an errno (of open, write or
// close).
int write_file(const std::string& path, std::string_view data);

bool is_terminal(int fd);

// The window size of the terminal on `fd`, when it is one and knows its size.
struct WindowSize {
    unsigned columns = 0;
    unsigned rows = 0;
};
std::optional<WindowSize> window_size(int fd);

// Shows `text` through `command` run by `sh -c`, with the pager's standard
// input a pipe and its output the process's own, and waits for it. LESS and
// LV get defaults that keep colour and long lines when they are unset.
// SIGINT is ignored meanwhile: it is the pager's to handle. Returns the
// pager's wait status, or the errno of a failure to start it.
std::expected<int, int> run_pager(const std::string& command, std::string_view text);

}  // namespace kresto
