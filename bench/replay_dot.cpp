// A stand-in for `dot -Tjson0`: reads its whole standard input, then writes
// the file named by KRESTO_REPLAY to standard output. Used to time kresto
// without a real layout run.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace {

bool write_all(int fd, const char* p, ssize_t n) {
    while (n > 0) {
        const ssize_t put = ::write(fd, p, static_cast<std::size_t>(n));
        if (put < 0) return false;
        p += put;
        n -= put;
    }
    return true;
}

}  // namespace

int main() {
    static char buf[1 << 16];
    while (::read(0, buf, sizeof buf) > 0) {
    }
    const char* path = std::getenv("KRESTO_REPLAY");
    if (path == nullptr) return 2;
    const int fd = ::open(path, O_RDONLY);
    if (fd < 0) return 2;
    for (ssize_t got; (got = ::read(fd, buf, sizeof buf)) > 0;)
        if (!write_all(1, buf, got)) return 1;
    ::close(fd);
    return 0;
}
