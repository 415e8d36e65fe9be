// The signals that end, stop or break the program: each gives the terminal back before the
// process ends or stops, and takes it again when the process goes on.

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform_internal.h"
#include "platform/terminal/terminal.h"

namespace {

constexpr int EndSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT};
constexpr int CrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
constexpr int JobSignals[] = {SIGTSTP, SIGCONT, SIGWINCH};
constexpr int LastSignal = 64;

struct sigaction oldActions[LastSignal + 1];
bool installed[LastSignal + 1];

template <typename Fn>
void ForEachHandledSignal(Fn fn) {
    for (int s : EndSignals)
        fn(s);
    for (int s : CrashSignals)
        fn(s);
    for (int s : JobSignals)
        fn(s);
}

sigset_t HandledSignals() {
    sigset_t set;
    sigemptyset(&set);
    ForEachHandledSignal([&set](int s) { sigaddset(&set, s); });
    sigaddset(&set, SIGRTMIN);
    sigaddset(&set, SIGRTMIN + 1);
    return set;
}

// Ends the process by the signal, as it would have ended without this program's handler.
[[noreturn]] void RaiseAgain(int signal) {
    struct sigaction fallback {};
    sigaction(signal, nullptr, &fallback);
    if (fallback.sa_handler == SIG_IGN) {
        fallback.sa_handler = SIG_DFL;
        sigaction(signal, &fallback, nullptr);
    }
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    // A handler put back from before the program (a sanitizer's, say) may return.
    _exit(128 + signal);
}

// SIGTERM, SIGHUP, SIGQUIT, SIGINT: give back, then end by the signal.
void OnEndSignal(int signal) {
    GiveBackAll();
    RaiseAgain(signal);
}

// A crash: the same, so that the shell gets its terminal back even from a fault.
void OnCrashSignal(int signal) {
    GiveBackAll();
    RaiseAgain(signal);
}

// Ctrl+Z cannot reach this program (raw mode), but a SIGTSTP can: the terminal is given back,
// the process stops, and when it goes on the terminal is taken again and redrawn whole.
void OnStopSignal(int signal) {
    const int savedErrno = errno;
    const bool held = TerminalHeld();
    GiveBackTerminal();
    struct sigaction ours {};
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigaction(signal, &standard, &ours);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);  // stops here until SIGCONT
    pthread_sigmask(SIG_BLOCK, &only, nullptr);
    sigaction(signal, &ours, nullptr);
    if (held)
        TakeTerminalAgain();
    errno = savedErrno;
}

// Continued after a stop that this program did not see coming (SIGSTOP): the shell may have
// reset the terminal's modes, so raw mode again and a whole redraw.
void OnContinueSignal(int) {
    ReapplyRawMode();
}

void OnResizeSignal(int) {
    DisplayResized();
}

void Install(int signal, void (*handler)(int)) {
    struct sigaction old {};
    sigaction(signal, nullptr, &old);
    // A signal ignored when the program started (nohup's SIGHUP) stays ignored.
    if (old.sa_handler == SIG_IGN && signal != SIGCONT && signal != SIGWINCH)
        return;
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_mask = HandledSignals();
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, &oldActions[signal]);
    installed[signal] = true;
}

}  // namespace

// What the orderly end keeps out: all but the faults, which a blocked handler could not catch
// (the kernel would end the process without the give-back).
void BlockSignalsBarFaults() {
    sigset_t set = HandledSignals();
    for (int s : CrashSignals)
        sigdelset(&set, s);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// Async-signal-safe.
void RestoreSignalHandlers() {
    ForEachHandledSignal([](int s) {
        if (installed[s])
            sigaction(s, &oldActions[s], nullptr);
        installed[s] = false;
    });
}

// Everything the program took, given back with async-signal-safe calls only: the vectors, the
// timer, the terminal and the signal handlers.
void GiveBackAll() {
    GiveBackVectors();
    StopTimer();
    GiveBackTerminal();
    RestoreSignalHandlers();
}

void InstallSignalHandlers() {
    for (int s : EndSignals)
        Install(s, OnEndSignal);
    for (int s : CrashSignals)
        Install(s, OnCrashSignal);
    Install(SIGTSTP, OnStopSignal);
    Install(SIGCONT, OnContinueSignal);
    Install(SIGWINCH, OnResizeSignal);
}
