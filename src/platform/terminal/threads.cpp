// The device threads' start with the signals they must not take blocked, and the bounded waits
// for another thread. The waits count on the monotonic clock, so that a step of the wall clock
// meanwhile (a time server's correction) neither stretches them nor cuts them short.

#include "platform/terminal/threads.h"

#include <signal.h>
#include <time.h>

#include "platform/terminal/clock.h"
#include "platform/terminal/signal_sets.h"

namespace {

constexpr timespec OneMilli{0, 1'000'000};

}  // namespace

int StartDeviceThread(pthread_t* thread, void* (*body)(void*)) {
    sigset_t all, old;
    sigfillset(&all);
    for (int fault : CrashSignals) {
        sigdelset(&all, fault);
    }
    pthread_sigmask(SIG_BLOCK, &all, &old);
    const int error = pthread_create(thread, nullptr, body, nullptr);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return error;
}

// Not the wall-clock deadline of pthread_timedjoin_np: the thread is looked at every
// millisecond. This runs only at the end, and the sanitizers know this join (they do not know
// pthread_clockjoin_np).
bool JoinDeviceThread(pthread_t thread, int millis) {
    const int64_t deadline = MonotonicMillis() + millis;
    for (;;) {
        if (pthread_tryjoin_np(thread, nullptr) == 0)
            return true;
        if (MonotonicMillis() >= deadline)
            return false;
        nanosleep(&OneMilli, nullptr);
    }
}

bool WaitUntilSet(const std::atomic<bool>& done, int millis) {
    const int64_t deadline = MonotonicMillis() + millis;
    while (!done.load()) {
        if (MonotonicMillis() >= deadline)
            return false;
        nanosleep(&OneMilli, nullptr);
    }
    return true;
}
