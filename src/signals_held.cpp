#include "signals_held.h"

#include <cerrno>
#include <ctime>

namespace kresto {
namespace {

// The held signals raised while they were held: pending now, not before.
bool raised_since(const sigset_t& held, const sigset_t& before, sigset_t& raised) {
    sigset_t pending;
    sigemptyset(&raised);
    if (sigpending(&pending) != 0) return false;
    bool any = false;
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sigismember(&held, sig) != 1 || sigismember(&pending, sig) != 1 ||
            sigismember(&before, sig) == 1)
            continue;
        sigaddset(&raised, sig);
        any = true;
    }
    return any;
}

}  // namespace

SignalsHeld::SignalsHeld(std::initializer_list<int> signals, Then then) : then_(then) {
    sigemptyset(&set_);
    for (const int sig : signals) sigaddset(&set_, sig);
    active_ = ::pthread_sigmask(SIG_BLOCK, &set_, &old_) == 0;
    if (then_ == Then::Discarded && sigpending(&pending_before_) != 0) sigemptyset(&pending_before_);
}

SignalsHeld::~SignalsHeld() {
    if (!active_) return;
    const int saved_errno = errno;
    sigset_t raised;
    if (then_ == Then::Discarded) {
        // Each one raised is taken off the pending set before the old mask
        // comes back.
        const timespec zero{};
        while (raised_since(set_, pending_before_, raised))
            if (sigtimedwait(&raised, nullptr, &zero) < 0 && errno != EINTR) break;
    }
    ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    errno = saved_errno;
}

}  // namespace kresto
