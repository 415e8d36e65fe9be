// Every signal the terminal PC takes, by what it does to the process, and the masks made of them:
// the one table that the signal handlers (signals.cpp), the device threads' masks (threads.cpp),
// the terminal's take-over codes (host_terminal.cpp) and the orderly end (terminal_pc.cpp) read.
// Definitions only: nothing here calls into another file. Every function is async-signal-safe.
#pragma once

#include <pthread.h>
#include <signal.h>

// Every signal whose default action ends the process, and that a handler can catch: each gives
// the terminal back first and then ends the process by the signal, as it would have ended. The
// real-time signals past the two interrupts belong here too (ForEachEndSignal).
constexpr int EndSignals[] = {SIGTERM, SIGHUP,    SIGQUIT,   SIGINT,  SIGUSR1,
                              SIGUSR2, SIGALRM,   SIGVTALRM, SIGPROF, SIGXCPU,
                              SIGXFSZ, SIGSTKFLT, SIGPWR,    SIGIO,   SIGPIPE};
// The faults: a crash gives the terminal back too. No flow ever blocks these, as a blocked fault
// would end the process without the give-back.
constexpr int CrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
// Those whose default action stops the process: the terminal is given back before the stop.
constexpr int StopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};
constexpr int LastSignal = 64;

// The first real-time signal the program does not take as an interrupt (SIGRTMIN and the next
// are IRQ0 and IRQ1, interrupts.cpp).
inline int FirstFreeRealTimeSignal() {
    return SIGRTMIN + 2;
}

template <typename Fn>
void ForEachEndSignal(Fn fn) {
    for (int s : EndSignals)
        fn(s);
    for (int s = FirstFreeRealTimeSignal(); s <= SIGRTMAX && s <= LastSignal; ++s)
        fn(s);
}

template <typename Fn>
void ForEachHandledSignal(Fn fn) {
    ForEachEndSignal(fn);
    for (int s : CrashSignals)
        fn(s);
    for (int s : StopSignals)
        fn(s);
    fn(SIGCONT);
    fn(SIGWINCH);
}

// What every handler of the program masks: the others, and the interrupts. SIGTTOU and SIGTTIN
// among them let a give-back in the background change the terminal's modes without being
// stopped for it.
inline sigset_t HandledSignals() {
    sigset_t set;
    sigemptyset(&set);
    ForEachHandledSignal([&set](int s) { sigaddset(&set, s); });
    sigaddset(&set, SIGRTMIN);
    sigaddset(&set, SIGRTMIN + 1);
    return set;
}

// Called by the orderly end, and around each write of the take-over's codes: blocks every
// handled signal but the faults on the calling thread, which a blocked handler could not catch
// (the kernel would end the process without the give-back); the mask before, when old is given.
inline void BlockSignalsBarFaults(sigset_t* old = nullptr) {
    sigset_t set = HandledSignals();
    for (int s : CrashSignals)
        sigdelset(&set, s);
    pthread_sigmask(SIG_BLOCK, &set, old);
}

// Called by BootPc: a process may start with signals blocked (env --block-signal); those the
// program relies on to end, stop and go on are unblocked.
inline void UnblockHandledSignals() {
    const sigset_t set = HandledSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}
