// The give-back that every end of the process shares (process_end.cpp), whatever ends it: the
// orderly end, a run-time error, an end or crash signal, a start-up failure, a lost terminal.
// Only src/platform/terminal includes this.
#pragma once

#include <signal.h>

#include <cstddef>

// Called by the signal handlers' installation for each signal it takes: sets the action and keeps
// the one it replaces, which GiveBackAll puts back. Returns 0, or the error of sigaction.
int SetSignalAction(int signal, const struct sigaction& action);

// Everything the program took, given back: the vectors, the timer, the terminal (key bytes not
// yet read dropped) and the signal actions, put back as they were before SetSignalAction.
// Called at every end of the process, once: a second caller on another thread waits (bounded)
// until the first is done, and one on the same thread returns at once. Async-signal-safe.
// Then it does what the program asked for at its end (AtProcessEnd); EndWorkDone says whether
// that was done.
void GiveBackAll();
bool EndWorkDone();

// Ends the process by the signal, as it would have ended without this program's handler (one
// that was ignored is let act all the same). Async-signal-safe.
[[noreturn]] void EndBySignal(int signal);

// Writes the line on standard error, where the program says why it ends before or after it holds
// the terminal; should the write fail, there is nowhere else to say it. Async-signal-safe.
void TellOnStandardError(const char* line, size_t length);

// Called on the main flow at start-up when something the program needs cannot be had: gives
// everything back, writes one line on standard error, "tasklab: " what failed, the call and why
// (strerror of error), and ends the process with exit code 1.
[[noreturn]] void StartFailed(const char* what, const char* call, int error);

// Called by the keyboard thread when the terminal is gone (end of input, a hang-up): gives
// everything back and ends the process as a hang-up does, even when SIGHUP was ignored (nohup),
// as the program has nothing left to show on. Async-signal-safe.
[[noreturn]] void EndOnHangUp();
