// The signals that end, stop or break the program: each gives the terminal back before the
// process ends or stops, and takes it again when the process goes on in the foreground. Also
// the two ends that are no signal: a start-up resource that cannot be had, and a lost terminal.

#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/platform_internal.h"
#include "platform/terminal/terminal.h"

namespace {

constexpr uint8_t StartFailedExitCode = 1;

// Every signal whose default action ends the process, and that a handler can catch: each gives
// the terminal back first and then ends the process by the signal, as it would have ended. The
// real-time signals past the two interrupts belong here too (ForEachHandledSignal).
constexpr int EndSignals[] = {SIGTERM, SIGHUP,    SIGQUIT,   SIGINT,  SIGUSR1,
                              SIGUSR2, SIGALRM,   SIGVTALRM, SIGPROF, SIGXCPU,
                              SIGXFSZ, SIGSTKFLT, SIGPWR,    SIGIO,   SIGPIPE};
constexpr int CrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
// Those whose default action stops the process: the terminal is given back before the stop.
constexpr int StopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};
constexpr int LastSignal = 64;
// The first real-time signal the program does not take as an interrupt (SIGRTMIN and the next
// are IRQ0 and IRQ1).
int FirstFreeRealTimeSignal() {
    return SIGRTMIN + 2;
}

struct sigaction oldActions[LastSignal + 1];
bool installed[LastSignal + 1];
// GiveBackAll's caller (its thread's id), once one has come, and whether it is done.
std::atomic<pid_t> givingBackAll{0};
std::atomic<bool> allGivenBack{false};
// What the program asked to be done at its end was done (RunProcessEnd).
std::atomic<bool> endWorkDone{true};
// How long a second caller of GiveBackAll waits for the first: the terminal's give-back and a
// wait for another thread's change of the terminal before it.
constexpr int AllWaitMillis = 4000;
// The terminal was given back by a stop and is to be taken again once the process is continued
// in the foreground. Written in the handlers of the main flow only.
std::atomic<bool> wantTerminal{false};
// The process went on in the background: the display is held (and the terminal maybe given
// back) until it is in the foreground again. Set and cleared in the handlers of the main flow;
// the keyboard thread looks at it (AwaitingForeground).
std::atomic<bool> awaitingForeground{false};
// The main flow's thread, which takes every signal of the program: the keyboard thread sends it
// the continue that a shell's `fg` may not send (RetakeInForeground).
pthread_t mainThread;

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

// SIGTERM, SIGHUP, SIGINT, SIGXCPU and the rest: give back, then end by the signal.
void OnEndSignal(int signal) {
    GiveBackAll();
    RaiseAgain(signal);
}

// A crash: the same, so that the shell gets its terminal back even from a fault.
void OnCrashSignal(int signal) {
    GiveBackAll();
    RaiseAgain(signal);
}

// After a stop, and on every SIGCONT. In the foreground the terminal is taken again if a stop
// gave it back, or else raw mode is put back (after a SIGSTOP the shell may have reset the
// modes); either way it is measured again and redrawn whole. In the background the terminal is
// not touched: a change of its modes would stop the process again (SIGTTOU), and the display
// stops drawing over the shell. The shell's `fg` gives the terminal to the process and sends
// SIGCONT, which comes back here; bash's `fg` of a job that `bg` already set running sends none,
// and the keyboard thread, which looks for the foreground meanwhile, sends it in its place.
// Async-signal-safe.
void GoOn() {
    if (!InForeground()) {
        if (TerminalHeld())
            HoldDisplay();
        awaitingForeground.store(true);
        WakeKeyboard();  // which then looks for the foreground every little while
        return;
    }
    awaitingForeground.store(false);
    if (TerminalHeld())
        ReapplyRawMode();
    else if (wantTerminal.exchange(false))
        TakeTerminalAgain();
}

// SIGTSTP, and SIGTTIN or SIGTTOU from outside or from a change of the terminal in the
// background: Ctrl+Z cannot reach this program (raw mode), but these signals can. The terminal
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
    if (sigaction(signal, &action, &oldActions[signal]) != 0)
        StartFailed("не удалось установить обработчик сигнала", "sigaction", errno);
    installed[signal] = true;
}

// Appends text to a line of the given capacity, cutting it short where it does not fit.
void Append(char* line, size_t capacity, size_t& length, const char* text) {
    for (; *text != '\0' && length < capacity; ++text)
        line[length++] = *text;
}

}  // namespace

// What the orderly end keeps out: all but the faults, which a blocked handler could not catch
// (the kernel would end the process without the give-back).
void BlockSignalsBarFaults(sigset_t* old) {
    sigset_t set = HandledSignals();
    for (int s : CrashSignals)
        sigdelset(&set, s);
    pthread_sigmask(SIG_BLOCK, &set, old);
}

namespace {

// Called by GiveBackAll alone: puts back the handlers that were there before
// InstallSignalHandlers. Async-signal-safe.
void RestoreSignalHandlers() {
    ForEachHandledSignal([](int s) {
        if (installed[s])
            sigaction(s, &oldActions[s], nullptr);
        installed[s] = false;
    });
}

}  // namespace

// Everything the program took, given back with async-signal-safe calls only: the vectors, the
// timer, the terminal (key bytes not yet read dropped) and the signal handlers. Once: every
// caller ends the process afterwards. A caller on another thread meanwhile (a crash on a device
// thread, the keyboard's hang-up at the moment of an end signal) waits until the first is done,
// at most a little longer than the give-back's own time limit, so that it never ends the process
// under a give-back half done, and installed[] and oldActions[] have one writer.
void GiveBackAll() {
    const auto self = static_cast<pid_t>(syscall(SYS_gettid));
    pid_t first = 0;
    if (!givingBackAll.compare_exchange_strong(first, self)) {
        constexpr timespec OneMilli{0, 1'000'000};
        const int64_t deadline = MonotonicMillis() + AllWaitMillis;
        while (first != self && !allGivenBack.load() && MonotonicMillis() < deadline)
            nanosleep(&OneMilli, nullptr);
        return;
    }
    GiveBackVectors();
    StopTimer();
    GiveBackTerminal(KeyBytes::Drop);
    RestoreSignalHandlers();
    endWorkDone.store(RunProcessEnd());
    allGivenBack.store(true);
}

bool EndWorkDone() {
    return endWorkDone.load();
}

void InstallSignalHandlers() {
    mainThread = pthread_self();
    ForEachEndSignal([](int s) { Install(s, OnEndSignal); });
    for (int s : CrashSignals)
        Install(s, OnCrashSignal);
    for (int s : StopSignals)
        Install(s, OnStopSignal);
    Install(SIGCONT, OnContinueSignal);
    Install(SIGWINCH, OnResizeSignal);
}

bool AwaitingForeground() {
    return awaitingForeground.load();
}

// The continue the shell did not send: its handler runs on the main flow, as every retake does.
void RetakeInForeground() {
    if (awaitingForeground.load() && InForeground())
        pthread_kill(mainThread, SIGCONT);
}

// A process may start with signals blocked (env --block-signal): those the program relies on
// to end, stop and go on are unblocked at power on.
void UnblockHandledSignals() {
    const sigset_t set = HandledSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

[[noreturn]] void StartFailed(const char* what, const char* call, int error) {
    GiveBackAll();
    constexpr size_t Capacity = 512;
    char line[Capacity];
    size_t length = 0;
    const char* const parts[] = {"tasklab: ", what, ": ", call, ": ", strerror(error)};
    for (const char* part : parts)
        Append(line, Capacity - 1, length, part);
    line[length++] = '\n';
    if (write(STDERR_FILENO, line, length) < 0) {
        // Nowhere else to say it.
    }
    _exit(StartFailedExitCode);
}

[[noreturn]] void EndOnHangUp() {
    GiveBackAll();
    RaiseAgain(SIGHUP);
}
