// Running a child program with all three standard streams piped, and the
// owner of one file descriptor that every reader of descriptors uses.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace kresto {

// Owns one file descriptor and closes it when it goes away.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) reset(std::exchange(o.fd_, -1));
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Closes the descriptor held, if any, and holds fd instead.
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// Opens a file for reading (close-on-exec, retried when interrupted).
// Returns the descriptor or an errno.
std::expected<Fd, int> open_for_reading(const char* path);

// Appends everything the descriptor yields up to end of file.
// Returns 0 or an errno.
int read_to_end(const Fd& fd, std::string& into);

// How a child ended and what it wrote.
struct ProcessOutput {
    int status = 0;       // the wait status (WIFEXITED, WEXITSTATUS, ...)
    std::string out;      // everything written to standard output
    std::string err;      // everything written to standard error
    int write_error = 0;  // errno of writing the input when that failed (EPIPE:
                          // the child stopped reading early); its status and
                          // standard error usually say why
};

// Why a run failed, as an errno value.
struct ProcessFailure {
    enum class Stage : std::uint8_t {
        Start,     // the program could not be started (ENOENT: not on the search path)
        Io,        // making pipes, reading the outputs or waiting failed
        TimedOut,  // the child ran longer than the time limit and was ended (no errno)
        Stopped,   // the caller asked for the child to end, and it was ended (no errno)
    };
    Stage stage;
    int os_error;
};

// Bounds on one run, checked while the child runs. A child that overruns
// them is killed (SIGKILL) and reaped before run_process returns.
struct RunLimits {
    // Seconds the child may run; absent: no limit.
    std::optional<double> time_limit;
    // Asked on the waiting thread about every `check_every` while the child
    // runs (a caller that must notice Ctrl-C, say); true ends the child.
    std::function<bool()> stop_requested;
    int check_every_ms = 50;
};

// Runs argv[0], found through PATH, with argv as its arguments and the
// caller's environment and working directory. The input is written to its
// standard input while both outputs are drained, so that no full pipe holds
// the other side up; standard input is closed once all is written, or once
// writing fails (the outputs are still collected to their end, and the
// failure is kept in write_error). Blocks until the child has ended and has
// been waited for, or until it overran `limits` and was killed; after a
// failure no descriptor or child is left behind. The child starts with no
// signal blocked and the default SIGPIPE action; the caller's signal mask
// and dispositions are unchanged on return. argv must not be empty.
std::expected<ProcessOutput, ProcessFailure> run_process(std::span<const std::string> argv,
                                                         std::string_view input,
                                                         const RunLimits& limits = {});

// The process id of the child that run_process is running now, or 0 when
// none runs. Async-signal-safe (one lock-free atomic load), so a SIGINT
// handler may end the child with kill(running_child(), SIGTERM) when it is
// not 0. The id is set right after the child starts and cleared once it has
// ended, before it is reaped, so it never names a process id that was
// already released for reuse. When several threads run children at once, it
// names one of them or none.
pid_t running_child();

}  // namespace kresto
