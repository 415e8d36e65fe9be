// The host's monotonic clock, as every device of the terminal PC reads it: in ns for the timer's
// deadlines and the halt, in whole ms for the bounded waits (the keyboard's, the terminal's
// give-back, a thread's join). A reading and nothing more: no state, no call into another file.
// clock_gettime is async-signal-safe, so both may be read inside a signal handler.
#pragma once

#include <time.h>

#include <cstdint>

#include "base/param.h"

inline uint64_t MonotonicNanos() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * NanosPerSecond + static_cast<uint64_t>(now.tv_nsec);
}

inline int64_t MonotonicMillis() {
    constexpr uint64_t NanosPerMilli = 1'000'000;
    return static_cast<int64_t>(MonotonicNanos() / NanosPerMilli);
}
