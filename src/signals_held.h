// Holding signals back in the calling thread for as long as a scope lasts:
// while a child program starts, while a pipe whose reader may be gone is
// written, while a pager has the terminal.
#pragma once

#include <signal.h>

#include <cstdint>
#include <initializer_list>

namespace kresto {

// Blocks `signals` in the calling thread while it lives, then puts the
// thread's old signal mask back. One of them raised meanwhile is then
// Delivered, as soon as the old mask is back, or Discarded, as if it had
// been ignored all along (one that was pending before is left pending).
// errno is the same after the restoring as before it.
class SignalsHeld {
public:
    enum class Then : std::uint8_t { Delivered, Discarded };

    SignalsHeld(std::initializer_list<int> signals, Then then);
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;
    ~SignalsHeld();

private:
    sigset_t set_{};
    sigset_t old_{};
    sigset_t pending_before_{};
    Then then_;
    bool active_ = false;
};

}  // namespace kresto
