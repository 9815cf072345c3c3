// The command's dealings with the process around it: reading input, writing
// output, the terminal's size and a pager. Errors are errno values.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace kresto {

// Everything that can be read from the descriptor until end of file, at
// most `limit` bytes: EFBIG when there is more, ENOMEM when the memory for
// it runs out.
std::expected<std::string, int> read_all(int fd, std::size_t limit);

// The whole file at `path`, as read_all reads it.
std::expected<std::string, int> read_file(const std::string& path, std::size_t limit);

// Writes all of `data`, waiting for room on a non-blocking descriptor; 0 or
// the errno of the failed write.
int write_all(int fd, std::string_view data);

// Puts `data` in the file at `path` whole or not at all: it is written to a
// new file beside it (beside the file a symbolic link names), flushed to
// the disk, given the old file's permissions (else those of a new file) and
// renamed over it; on a failure the new file is removed and the old one is
// left as it was. What is not a regular file (a device, a pipe) is written
// to directly. 0 or an errno.
int replace_file(const std::string& path, std::string_view data);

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
