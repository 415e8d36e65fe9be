// The host's monotonic clock, as the terminal PC's devices read it for their bounded waits, in
// whole ms (the keyboard's, the terminal's give-back, a thread's join); the timer and the halt
// keep the PC's own clock (timer.cpp). A reading and nothing more: no state, no call into another
// file. clock_gettime is async-signal-safe, so both may be read inside a signal handler.
#pragma once

#include <time.h>

#include <cstdint>

#include "base/param.h"

inline uint64_t MonotonicNanos() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * NanosPerSecond + static_cast<uint64_t>(now.tv_nsec);
}

// Signed: a clock that an interposer (faketime) sets before 1970 reads below 0 and counts on
// through 0 without a jump.
inline int64_t MonotonicMillis() {
    constexpr int64_t NanosPerMilli = 1'000'000;
    return static_cast<int64_t>(MonotonicNanos()) / NanosPerMilli;
}
