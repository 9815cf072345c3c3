#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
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
        // action, whatever the host process set up for itself.
        sigset_t none, pipe_only;
        sigemptyset(&none);
        sigemptyset(&pipe_only);
        sigaddset(&pipe_only, SIGPIPE);
        if (int e = posix_spawnattr_setsigmask(&attr, &none)) return e;
        if (int e = posix_spawnattr_setsigdefault(&attr, &pipe_only)) return e;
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

std::expected<ProcessOutput, ProcessFailure> run_process(std::span<const std::string> argv,
                                                         std::string_view input) {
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

    Fd& to_child = in->write;
    Fd& from_out = out->read;
    Fd& from_err = err->read;

    ProcessOutput result;
    std::size_t written = 0;
    int write_error = 0;
    int io_failure = 0;
    if (input.empty()) {
        to_child.reset();
    } else {
        const int flags = ::fcntl(to_child.get(), F_GETFL);
        if (flags < 0 || ::fcntl(to_child.get(), F_SETFL, flags | O_NONBLOCK) < 0) {
            io_failure = errno;
        }
    }

    {
        // Writing into a pipe whose reader is gone fails with EPIPE instead
        // of ending the process; the process-wide disposition is left alone.
        SignalsHeld no_sigpipe({SIGPIPE}, SignalsHeld::Then::Discarded);
        while (io_failure == 0 && (to_child || from_out || from_err)) {
            pollfd fds[3];
            Fd* owners[3];
            nfds_t n = 0;
            if (to_child) {
                fds[n] = {to_child.get(), POLLOUT, 0};
                owners[n++] = &to_child;
            }
            if (from_out) {
                fds[n] = {from_out.get(), POLLIN, 0};
                owners[n++] = &from_out;
            }
            if (from_err) {
                fds[n] = {from_err.get(), POLLIN, 0};
                owners[n++] = &from_err;
            }
            if (::poll(fds, n, -1) < 0) {
                if (errno == EINTR) continue;
                io_failure = errno;
                break;
            }
            for (nfds_t k = 0; k < n && io_failure == 0 && write_error == 0; ++k) {
                if (fds[k].revents == 0) continue;
                if (owners[k] == &to_child) {
                    write_error = feed_once(to_child, input, written);
                } else {
                    io_failure =
                        drain_once(*owners[k], owners[k] == &from_out ? result.out : result.err);
                }
            }
            if (write_error != 0) break;
        }
    }

    if (write_error != 0 || io_failure != 0) {
        to_child.reset();
        from_out.reset();
        from_err.reset();
        (void)child.wait();
        if (write_error != 0) return std::unexpected(failure(Stage::Write, write_error));
        return std::unexpected(failure(Stage::Io, io_failure));
    }

    auto status = child.wait();
    if (!status) return std::unexpected(failure(Stage::Io, status.error()));
    result.status = *status;
    return result;
}

}  // namespace kresto
