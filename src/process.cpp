#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <ctime>
#include <vector>

#include "signals_held.h"

extern char** environ;

namespace kresto {
namespace {

std::atomic<pid_t> g_running_child{0};
static_assert(std::atomic<pid_t>::is_always_lock_free,
              "running_child must stay usable from a signal handler");

struct Pipe {
    Fd read;
    Fd write;
};

// Moves a descriptor above the standard ones, so that the child's dup2
// calls onto 0, 1 and 2 cannot clobber another pipe end.
int lift_above_std(Fd& fd) {
    if (fd.get() > STDERR_FILENO) return 0;
    const int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (moved < 0) return errno;
    fd.reset(moved);
    return 0;
}

std::expected<Pipe, int> make_pipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(errno);
    Pipe p{Fd(ends[0]), Fd(ends[1])};
    if (int err = lift_above_std(p.read)) return std::unexpected(err);
    if (int err = lift_above_std(p.write)) return std::unexpected(err);
    return p;
}

// A started child that is waited for exactly once, at the latest when this
// object goes away. While it runs, running_child() names it.
class Child {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { (void)wait(); }

    void set(pid_t pid) {
        pid_ = pid;
        g_running_child.store(pid);
    }

    // Ends the child at once; it is still to be waited for.
    void kill() {
        if (pid_ > 0) ::kill(pid_, SIGKILL);
    }

    // The wait status, or the errno of a failed wait.
    std::expected<int, int> wait() {
        if (pid_ <= 0) return std::unexpected(ECHILD);
        // Wait for the end first without reaping: until the child is reaped
        // its id cannot be given to another process, so a signal handler
        // that still reads it cannot hit a stranger.
        siginfo_t info{};
        while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 &&
               errno == EINTR) {
        }
        pid_t expected = pid_;
        g_running_child.compare_exchange_strong(expected, 0);

        int status = 0;
        pid_t r;
        while ((r = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        if (r < 0) return std::unexpected(errno);
        return status;
    }

private:
    pid_t pid_ = -1;
};

// Owns posix_spawn's attribute and file-action objects.
struct SpawnSetup {
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attr{};
    bool actions_ok = false;
    bool attr_ok = false;

    SpawnSetup() = default;
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    ~SpawnSetup() {
        if (actions_ok) posix_spawn_file_actions_destroy(&actions);
        if (attr_ok) posix_spawnattr_destroy(&attr);
    }

    int init(int in, int out, int err) {
        if (int e = posix_spawn_file_actions_init(&actions)) return e;
        actions_ok = true;
        if (int e = posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO)) return e;
        if (int e = posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO)) return e;
        if (int e = posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO)) return e;
        if (int e = posix_spawnattr_init(&attr)) return e;
        attr_ok = true;
        // The child starts with no blocked signals and the default SIGPIPE
        // and SIGXFSZ actions, whatever the host process set up for itself.
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        sigaddset(&defaults, SIGXFSZ);
        if (int e = posix_spawnattr_setsigmask(&attr, &none)) return e;
        if (int e = posix_spawnattr_setsigdefault(&attr, &defaults)) return e;
        return posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
};

constexpr std::size_t kChunk = 64 * 1024;

// Reads what is available; closes the descriptor at end of file.
// Returns 0 or an errno.
int drain_once(Fd& fd, std::string& into) {
    const std::size_t old = into.size();
    into.resize(old + kChunk);
    ssize_t n;
    while ((n = ::read(fd.get(), into.data() + old, kChunk)) < 0 && errno == EINTR) {
    }
    into.resize(old + (n > 0 ? static_cast<std::size_t>(n) : 0));
    if (n == 0) fd.reset();
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return errno;
    return 0;
}

// Writes as much as the pipe takes now; closes it when all is written.
// Returns 0 or an errno.
int feed_once(Fd& fd, std::string_view data, std::size_t& written) {
    while (written < data.size()) {
        const ssize_t n = ::write(fd.get(), data.data() + written, data.size() - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
        return n < 0 ? errno : EIO;
    }
    fd.reset();
    return 0;
}

ProcessFailure failure(ProcessFailure::Stage stage, int err) { return {stage, err}; }

}  // namespace

void Fd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

std::expected<Fd, int> open_for_reading(const char* path) {
    int fd;
    do {
        fd = ::open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::unexpected(errno);
    return Fd(fd);
}

int read_to_end(const Fd& fd, std::string& into) {
    for (;;) {
        const std::size_t old = into.size();
        into.resize(old + kChunk);
        const ssize_t got = ::read(fd.get(), into.data() + old, kChunk);
        into.resize(old + (got > 0 ? static_cast<std::size_t>(got) : 0));
        if (got == 0) return 0;
        if (got < 0 && errno != EINTR) return errno;
    }
}

pid_t running_child() { return g_running_child.load(); }

namespace {

using Clock = std::chrono::steady_clock;

// When the next look at the limits is due, and whether they are overrun.
class LimitWatch {
public:
    explicit LimitWatch(const RunLimits& limits) : limits_(limits) {
        const auto now = Clock::now();
        if (limits.time_limit) {
            const double ms = std::max(0.0, *limits.time_limit * 1000.0);
            // Limits beyond a few centuries are no limit.
            if (ms < 1e13)
                deadline_ = now + std::chrono::milliseconds(static_cast<std::int64_t>(std::ceil(ms)));
        }
        if (limits.stop_requested) next_check_ = now + every();
    }

    // The poll timeout in milliseconds until the next look (-1: none).
    int timeout_ms() const {
        const auto now = Clock::now();
        int wait = -1;
        for (const auto& at : {deadline_, next_check_}) {
            if (!at) continue;
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*at - now);
            const int ms = static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 60'000));
            wait = wait < 0 ? ms : std::min(wait, ms);
        }
        return wait;
    }

    // Why the child must end now, if it must. The caller's check is asked
    // once every check_every_ms at most, however busy the child keeps the
    // pipes.
    std::optional<ProcessFailure::Stage> overrun() {
        const auto now = Clock::now();
        if (deadline_ && now >= *deadline_) return ProcessFailure::Stage::TimedOut;
        if (next_check_ && now >= *next_check_) {
            if (limits_.stop_requested()) return ProcessFailure::Stage::Stopped;
            next_check_ = Clock::now() + every();
        }
        return std::nullopt;
    }

private:
    std::chrono::milliseconds every() const {
        return std::chrono::milliseconds(std::max(1, limits_.check_every_ms));
    }

    const RunLimits& limits_;
    std::optional<Clock::time_point> deadline_;
    std::optional<Clock::time_point> next_check_;
};

// The parent's ends of the child's three pipes.
struct ChildStreams {
    Fd to_child;
    Fd from_out;
    Fd from_err;
};

// What exchanging bytes with the child came to.
struct Exchange {
    int write_error = 0;  // writing the input failed (the outputs were still read)
    int io_failure = 0;   // polling or reading failed
    std::optional<ProcessFailure::Stage> overrun;
};

// Writes the input while draining both outputs, until every stream is
// closed, reading fails, or the limits are overrun.
Exchange exchange(ChildStreams& s, std::string_view input, ProcessOutput& result,
                  const RunLimits& limits) {
    Exchange x;
    LimitWatch watch(limits);
    std::size_t written = 0;
    // Writing into a pipe whose reader is gone fails with EPIPE instead of
    // ending the process; the process-wide disposition is left alone.
    SignalsHeld no_sigpipe({SIGPIPE}, SignalsHeld::Then::Discarded);
    while (s.to_child || s.from_out || s.from_err) {
        pollfd fds[3];
        Fd* owners[3];
        nfds_t n = 0;
        if (s.to_child) {
            fds[n] = {s.to_child.get(), POLLOUT, 0};
            owners[n++] = &s.to_child;
        }
        if (s.from_out) {
            fds[n] = {s.from_out.get(), POLLIN, 0};
            owners[n++] = &s.from_out;
        }
        if (s.from_err) {
            fds[n] = {s.from_err.get(), POLLIN, 0};
            owners[n++] = &s.from_err;
        }
        const int ready = ::poll(fds, n, watch.timeout_ms());
        if (ready < 0 && errno != EINTR) {
            x.io_failure = errno;
            return x;
        }
        if ((x.overrun = watch.overrun())) return x;
        if (ready <= 0) continue;
        for (nfds_t k = 0; k < n; ++k) {
            if (fds[k].revents == 0) continue;
            if (owners[k] == &s.to_child) {
                // A failed write closes the input: the child's own account
                // of why it stopped reading is still collected.
                if (const int e = feed_once(s.to_child, input, written)) {
                    x.write_error = e;
                    s.to_child.reset();
                }
            } else if (const int e = drain_once(*owners[k],
                                                owners[k] == &s.from_out ? result.out : result.err)) {
                x.io_failure = e;
                return x;
            }
        }
    }
    return x;
}

}  // namespace

std::expected<ProcessOutput, ProcessFailure> run_process(std::span<const std::string> argv,
                                                         std::string_view input,
                                                         const RunLimits& limits) {
    using Stage = ProcessFailure::Stage;
    if (argv.empty()) return std::unexpected(failure(Stage::Start, EINVAL));
    Child child;  // declared first: waited for after every pipe end is closed

    auto in = make_pipe();
    if (!in) return std::unexpected(failure(Stage::Io, in.error()));
    auto out = make_pipe();
    if (!out) return std::unexpected(failure(Stage::Io, out.error()));
    auto err = make_pipe();
    if (!err) return std::unexpected(failure(Stage::Io, err.error()));

    {
        SpawnSetup setup;
        if (int e = setup.init(in->read.get(), out->write.get(), err->write.get())) {
            return std::unexpected(failure(Stage::Io, e));
        }
        // posix_spawnp takes non-const pointers but changes nothing.
        std::vector<char*> args;
        args.reserve(argv.size() + 1);
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        pid_t pid = -1;
        // The signals that ask a process to end are held back until the
        // child is named by running_child(), so that a handler which ends
        // the running child cannot run between its start and that moment.
        SignalsHeld held({SIGINT, SIGTERM, SIGHUP, SIGQUIT}, SignalsHeld::Then::Delivered);
        const int e = ::posix_spawnp(&pid, args[0], &setup.actions, &setup.attr, args.data(),
                                     environ);
        if (e != 0) return std::unexpected(failure(Stage::Start, e));
        child.set(pid);
    }
    in->read.reset();
    out->write.reset();
    err->write.reset();

    ChildStreams streams{std::move(in->write), std::move(out->read), std::move(err->read)};
    ProcessOutput result;
    Exchange x;
    if (input.empty()) {
        streams.to_child.reset();
    } else {
        const int flags = ::fcntl(streams.to_child.get(), F_GETFL);
        if (flags < 0 || ::fcntl(streams.to_child.get(), F_SETFL, flags | O_NONBLOCK) < 0) {
            x.io_failure = errno;
        }
    }
    if (x.io_failure == 0) x = exchange(streams, input, result, limits);

    if (x.io_failure != 0 || x.overrun) {
        if (x.overrun) child.kill();
        streams = {};
        (void)child.wait();
        if (x.overrun) return std::unexpected(failure(*x.overrun, 0));
        return std::unexpected(failure(Stage::Io, x.io_failure));
    }

    auto status = child.wait();
    if (!status) return std::unexpected(failure(Stage::Io, status.error()));
    result.status = *status;
    result.write_error = x.write_error;
    return result;
}

}  // namespace kresto
