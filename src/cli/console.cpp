#include "console.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <string>

#include "process.h"
#include "signals_held.h"

extern char** environ;

namespace kresto {
namespace {

int close_keeping_errno(int fd) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return 0;
}

int open_retrying(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

std::expected<std::string, int> read_all(int fd, std::size_t limit) {
    std::string text;
    constexpr std::size_t kChunk = std::size_t{1} << 16;
    try {
        for (;;) {
            // One byte past the limit tells a larger input from one of
            // exactly `limit` bytes.
            const std::size_t room = std::min(kChunk, limit + 1 - text.size());
            const std::size_t old = text.size();
            text.resize(old + room);
            const ssize_t got = ::read(fd, text.data() + old, room);
            text.resize(old + (got > 0 ? static_cast<std::size_t>(got) : 0));
            if (got == 0) return text;
            if (got < 0 && errno != EINTR) return std::unexpected(errno);
            if (text.size() > limit) return std::unexpected(EFBIG);
        }
    } catch (const std::bad_alloc&) {
        return std::unexpected(ENOMEM);
    }
}

std::expected<std::string, int> read_file(const std::string& path, std::size_t limit) {
    auto fd = open_for_reading(path.c_str());
    if (!fd) return std::unexpected(fd.error());
    return read_all(fd->get(), limit);
}

int write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n > 0) {
            data.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A descriptor left non-blocking by whoever shares it: wait for room.
            pollfd room{fd, POLLOUT, 0};
            if (::poll(&room, 1, -1) < 0 && errno != EINTR) return errno;
        } else if (n < 0 && errno != EINTR) {
            return errno;
        } else if (n == 0) {
            return EIO;
        }
    }
    return 0;
}

namespace {

// Writes `data` to the file at `path`, created or emptied; 0 or an errno
// (of open, write or close).
int write_directly(const std::string& path, std::string_view data) {
    const int fd = open_retrying(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) return errno;
    if (const int err = write_all(fd, data)) {
        close_keeping_errno(fd);
        return err;
    }
    // A file system may report a failed write only when the file is closed.
    if (::close(fd) != 0 && errno != EINTR) return errno;
    return 0;
}

// The permissions a new file gets: 0666 less the process's umask.
mode_t new_file_mode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Gives the new file its permissions, writes `data` to it and flushes it
// to the disk; 0 or an errno.
int fill(int fd, std::string_view data, const struct stat* old) {
    if (old) {
        // The old file's owner is kept where that is allowed; its
        // permissions always.
        (void)!::fchown(fd, old->st_uid, old->st_gid);
        if (::fchmod(fd, old->st_mode & 07777) != 0) return errno;
    } else if (::fchmod(fd, new_file_mode()) != 0) {
        return errno;
    }
    if (const int err = write_all(fd, data)) return err;
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) return errno;
    return 0;
}

}  // namespace

int replace_file(const std::string& path, std::string_view data) {
    struct stat old{};
    const bool exists = ::stat(path.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) return write_directly(path, data);
    // Through a symbolic link the file it names is replaced, not the link.
    std::string target = path;
    if (exists) {
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
    }
    const std::size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string temp = dir + "." + base + ".kresto-XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        // A folder that takes no new file, holding a file that may still
        // be written: written in place, as nothing else can be done.
        if ((errno == EACCES || errno == EPERM || errno == EROFS) && exists)
            return write_directly(path, data);
        return errno;
    }
    int err = fill(fd, data, exists ? &old : nullptr);
    // A file system may report a failed write only when the file is closed.
    if (::close(fd) != 0 && errno != EINTR && err == 0) err = errno;
    if (err == 0 && ::rename(temp.c_str(), target.c_str()) != 0) err = errno;
    if (err != 0) ::unlink(temp.c_str());
    return err;
}

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

std::optional<WindowSize> window_size(int fd) {
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0)
        return std::nullopt;
    return WindowSize{size.ws_col, size.ws_row};
}

std::expected<int, int> run_pager(const std::string& command, std::string_view text) {
    // What git gives its pager: raw colour sequences pass, no screen
    // clearing, and (for a drawing) long lines are not folded.
    ::setenv("LESS", "FRSX", 0);
    ::setenv("LV", "-c", 0);

    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(errno);
    const int read_end = ends[0];
    const int write_end = ends[1];

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    if (int e = posix_spawn_file_actions_init(&actions)) {
        ::close(read_end);
        ::close(write_end);
        return std::unexpected(e);
    }
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_adddup2(&actions, read_end, STDIN_FILENO);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int sig : {SIGINT, SIGPIPE, SIGQUIT, SIGTERM, SIGXFSZ}) sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // Ctrl-C is the pager's to handle while it runs (less uses it to stop a
    // search); ignored from before the start, and at its default in the
    // pager.
    SignalsHeld ignore_interrupts({SIGINT}, SignalsHeld::Then::Discarded);

    char sh[] = "sh";
    char dash_c[] = "-c";
    std::string cmd = command;
    char* argv[] = {sh, dash_c, cmd.data(), nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, "/bin/sh", &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(read_end);
    if (spawned != 0) {
        ::close(write_end);
        return std::unexpected(spawned);
    }

    // A pager that quits before reading everything is no failure.
    (void)write_all(write_end, text);
    ::close(write_end);
    int status = 0;
    pid_t r;
    while ((r = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (r < 0) return std::unexpected(errno);
    return status;
}

}  // namespace kresto
