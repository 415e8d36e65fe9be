// The terminal PC's device threads (the timer's, the keyboard controller's): how one is started
// so that the signals all go to the main flow, and the bounded waits for another thread at the
// end. Only src/platform/terminal includes this.
#pragma once

#include <pthread.h>

#include <atomic>

// Called by the timer and the keyboard controller as they start: a device thread with every
// signal blocked but those that report its own faults, so that the interrupts and the
// job-control signals all go to the main thread. Returns 0, or the error of pthread_create.
int StartDeviceThread(pthread_t* thread, void* (*body)(void*));

// Called by the orderly end: waits at most the given milliseconds for a device thread to end;
// true when it did.
bool JoinDeviceThread(pthread_t thread, int millis);

// Waits at most the given milliseconds for another thread to set done; true when it did.
// Async-signal-safe: the give-back at every end (process_end.cpp) waits with it.
bool WaitUntilSet(const std::atomic<bool>& done, int millis);
