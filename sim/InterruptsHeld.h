// While one of these lives, SIGINT and SIGTERM wait: a file being replaced
// (written beside its name, synced, renamed over it) is never left half done
// or its temporary behind by an interrupt. Whatever arrived is delivered when
// the last one ends, once the file is whole again (old or new).
#pragma once

#include <csignal>

namespace sim {

class InterruptsHeld {
public:
    InterruptsHeld()
    {
        sigset_t held;
        sigemptyset(&held);
        sigaddset(&held, SIGINT);
        sigaddset(&held, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &held, &before_);
    }
    ~InterruptsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    InterruptsHeld(const InterruptsHeld &) = delete;
    InterruptsHeld &operator=(const InterruptsHeld &) = delete;

private:
    sigset_t before_;
};

} // namespace sim
