// The signals that end, stop or break the program: each gives the terminal back before the
// process ends or stops, and takes it again when the process goes on in the foreground. Which
// signals these are is signal_sets.h's table; the give-back at every end is process_end.cpp's.

#include "platform/terminal/signals.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cerrno>

#include "platform/terminal/display.h"
#include "platform/terminal/host_terminal.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/process_end.h"
#include "platform/terminal/signal_sets.h"

namespace {

// The terminal was given back by a stop and is to be taken again once the process is continued
// in the foreground. Written in the handlers of the main flow only.
std::atomic<bool> wantTerminal{false};

// SIGTERM, SIGHUP, SIGINT, SIGXCPU and the rest: give back, then end by the signal.
void OnEndSignal(int signal) {
    GiveBackAll();
    EndBySignal(signal);
}

// A crash: the same, so that the shell gets its terminal back even from a fault.
void OnCrashSignal(int signal) {
    GiveBackAll();
    EndBySignal(signal);
}

// After a stop, and on every SIGCONT. In the foreground the terminal is taken again if a stop
// gave it back, or else raw mode is put back (after a SIGSTOP the shell may have reset the
// modes); either way it is measured again and redrawn whole. In the background the terminal is
// not touched: a change of its modes would stop the process again (SIGTTOU), and the display
// stops drawing over the shell. The shell's `fg` gives the terminal to the process and sends
// SIGCONT, which comes back here; bash's `fg` of a job that `bg` already set running sends none,
// and the keyboard thread, which looks for the foreground meanwhile (AwaitForeground), sends it
// in its place.
// Async-signal-safe.
void GoOn() {
    if (!InForeground()) {
        if (TerminalHeld())
            HoldDisplay();
        AwaitForeground(true);
        return;
    }
    AwaitForeground(false);
    if (TerminalHeld())
        ReapplyRawMode();
    else if (wantTerminal.exchange(false))
        TakeTerminalAgain();
}

// SIGTSTP, and SIGTTIN or SIGTTOU from outside or from a change of the terminal in the
// background. In raw mode the terminal sends no SIGTSTP for Ctrl+Z: the key reaches the program
// as a byte, and the keyboard thread sends the signal to the job itself (SuspendJob). The terminal
// is given back, keeping key bytes not yet read, the process stops by the signal, and when it
// goes on it takes the terminal again as GoOn says. A stop that does not happen (no job
// control: an orphaned process group) comes straight back.
void OnStopSignal(int signal) {
    const int savedErrno = errno;
    if (TerminalHeld()) {
        GiveBackTerminal(KeyBytes::Keep);
        wantTerminal.store(true);
    }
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
    GoOn();
    errno = savedErrno;
}

void OnContinueSignal(int) {
    const int savedErrno = errno;
    GoOn();
    errno = savedErrno;
}

void OnResizeSignal(int) {
    const int savedErrno = errno;
    DisplayResized();
    errno = savedErrno;
}

void Install(int signal, void (*handler)(int)) {
    struct sigaction old {};
    sigaction(signal, nullptr, &old);
    // A signal ignored when the program started (nohup's SIGHUP, SIGINT of a background job)
    // stays ignored.
    if (old.sa_handler == SIG_IGN && signal != SIGCONT && signal != SIGWINCH)
        return;
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_mask = HandledSignals();
    action.sa_flags = SA_RESTART;
    if (const int error = SetSignalAction(signal, action); error != 0)
        StartFailed("не удалось установить обработчик сигнала", "sigaction", error);
}

}  // namespace

void InstallSignalHandlers() {
    ForEachEndSignal([](int s) { Install(s, OnEndSignal); });
    for (int s : CrashSignals)
        Install(s, OnCrashSignal);
    for (int s : StopSignals)
        Install(s, OnStopSignal);
    Install(SIGCONT, OnContinueSignal);
    Install(SIGWINCH, OnResizeSignal);
}
