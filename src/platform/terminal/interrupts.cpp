// The processor's interrupts: two signals taken on the main thread. The interval timer raises
// IRQ0 with one, the keyboard thread raises IRQ1 with the other, and each signal's handler raises
// the line on the interrupt controller (interrupt_controller.cpp). Masking them is a flag of the
// processor's own there, as the PC's CLI and STI are instructions: the handlers look at it, and
// an interrupt that comes while it is set waits as pending, to be taken when the flag is cleared
// or at the halt. The kernel blocks the signals only on the other threads, inside a handler (so
// that handlers never nest), across the halt's test and for good at the orderly end.

#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/interrupt_controller.h"
#include "platform/platform_internal.h"
#include "platform/terminal/terminal.h"

namespace {

pthread_t processor;
pid_t ownProcess = 0;
// The interval timer runs at the 8253's tick (TickPeriodNanos). The kernel re-arms it from its own
// schedule, not from when the signal was taken, so the ticks do not drift; the 0.15 ns cut from
// each comes to 10 us an hour.
timer_t timer;
bool timerCreated = false;
struct sigaction oldTimerAction {};
struct sigaction oldKeyboardAction {};
timespec poweredOn{};  // the monotonic clock when the timer started

// Real-time signals: a timer's signal is never queued twice (a tick that comes while one is
// pending is merged, as the interrupt controller does), and the lower number is taken first, as
// IRQ0 goes before IRQ1.
int TimerSignal() {
    return SIGRTMIN;
}
int KeyboardSignal() {
    return SIGRTMIN + 1;
}

sigset_t InterruptSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, TimerSignal());
    sigaddset(&set, KeyboardSignal());
    return set;
}

// A line's request, in its signal's handler. Both signals are blocked in the kernel while either
// handler runs (sa_mask), so the handlers never nest. errno is the interrupted flow's and is kept.
void Request(Vector line) {
    const int savedErrno = errno;
    RaiseInterrupt(line);
    errno = savedErrno;
}

// Anyone may send these two signals (kill -RTMIN): only the program's own timer raises IRQ0 and
// only its own keyboard thread IRQ1; the kernel fills in si_code and si_pid, and no other
// process can make them say so. Any other sender's signal is dropped.
void OnTimerSignal(int, siginfo_t* info, void*) {
    if (info->si_code == SI_TIMER)
        Request(Vector::Timer);
}
void OnKeyboardSignal(int, siginfo_t* info, void*) {
    if (info->si_code == SI_TKILL && info->si_pid == ownProcess)
        Request(Vector::Keyboard);
}

void Install(int signal, void (*handler)(int, siginfo_t*, void*), struct sigaction* old) {
    struct sigaction action {};
    action.sa_sigaction = handler;
    action.sa_mask = InterruptSignals();
    action.sa_flags = SA_RESTART | SA_SIGINFO;
    if (sigaction(signal, &action, old) != 0)
        StartFailed("не удалось установить обработчик прерывания", "sigaction", errno);
}

void StartTimer() {
    sigevent event{};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = TimerSignal();
    event._sigev_un._tid = gettid();
    if (timer_create(CLOCK_MONOTONIC, &event, &timer) != 0)
        StartFailed("не удалось создать интервальный таймер", "timer_create", errno);
    timerCreated = true;
    itimerspec period{};
    period.it_interval.tv_nsec = static_cast<long>(TickPeriodNanos);
    period.it_value.tv_nsec = static_cast<long>(TickPeriodNanos);
    if (timer_settime(timer, 0, &period, nullptr) != 0)
        StartFailed("не удалось запустить интервальный таймер", "timer_settime", errno);
}

}  // namespace

void StartInterrupts() {
    processor = pthread_self();
    ownProcess = getpid();
    clock_gettime(CLOCK_MONOTONIC, &poweredOn);
    Install(TimerSignal(), OnTimerSignal, &oldTimerAction);
    Install(KeyboardSignal(), OnKeyboardSignal, &oldKeyboardAction);
    // A process may start with these blocked (env --block-signal): the processor takes them.
    const sigset_t set = InterruptSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    StartTimer();
}

// The monotonic clock since the timer started: clock_gettime is async-signal-safe.
uint64_t MicrosSincePowerOn() {
    constexpr int64_t MicrosPerSecond = 1'000'000;
    constexpr int64_t NanosPerMicro = 1'000;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t micros = (now.tv_sec - poweredOn.tv_sec) * MicrosPerSecond +
                           (now.tv_nsec - poweredOn.tv_nsec) / NanosPerMicro;
    return micros > 0 ? static_cast<uint64_t>(micros) : 0;
}

void StopTimer() {
    if (!timerCreated)
        return;
    const itimerspec stopped{};
    timer_settime(timer, 0, &stopped, nullptr);
}

void RestoreInterruptHandlers() {
    const sigset_t set = InterruptSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    sigaction(TimerSignal(), &oldTimerAction, nullptr);
    sigaction(KeyboardSignal(), &oldKeyboardAction, nullptr);
}

// The signals are blocked in the kernel, and the controller masks interrupts for good with
// nothing pending.
void BlockInterruptsForGood() {
    const sigset_t set = InterruptSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    MaskInterruptsForGood();
}

void RaiseKeyboardInterrupt() {
    pthread_kill(processor, KeyboardSignal());
}

int StartDeviceThread(pthread_t* thread, void* (*body)(void*)) {
    sigset_t all, old;
    sigfillset(&all);
    for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) {
        sigdelset(&all, fault);
    }
    pthread_sigmask(SIG_BLOCK, &all, &old);
    const int error = pthread_create(thread, nullptr, body, nullptr);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return error;
}

// The time is counted on the monotonic clock, so that a step of the wall clock meanwhile (a time
// server's correction) neither stretches the wait nor cuts it short, as the wall-clock deadline
// of pthread_timedjoin_np would. The thread is looked at every millisecond: this runs only at the
// end, and the sanitizers know this join (they do not know pthread_clockjoin_np).
bool JoinDeviceThread(pthread_t thread, int millis) {
    constexpr int64_t NanosPerMilli = 1'000'000;
    constexpr timespec OneMilli{0, NanosPerMilli};
    const auto now = [] {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        return int64_t{t.tv_sec} * static_cast<int64_t>(NanosPerSecond) + t.tv_nsec;
    };
    const int64_t deadline = now() + int64_t{millis} * NanosPerMilli;
    for (;;) {
        if (pthread_tryjoin_np(thread, nullptr) == 0)
            return true;
        if (now() >= deadline)
            return false;
        nanosleep(&OneMilli, nullptr);
    }
}

// ---- The platform interface ----

namespace {

// The halt's sleep, with both interrupt signals blocked in the kernel: sigsuspend unblocks them
// and sleeps in one step, so an interrupt that comes between the halt's test and the sleep still
// ends it, and blocks them again before it returns.
sigset_t openDuringSleep;

void SleepUntilSignal() {
    sigsuspend(&openDuringSleep);
}

}  // namespace

// Called by the pause and by any flow that waits for a tick or a key. The controller's halt runs
// with both signals blocked in the kernel, so no handler runs between its test and its sleep.
void WaitForInterrupt() {
    const sigset_t set = InterruptSignals();
    sigset_t old;
    pthread_sigmask(SIG_BLOCK, &set, &old);
    openDuringSleep = old;
    sigdelset(&openDuringSleep, TimerSignal());
    sigdelset(&openDuringSleep, KeyboardSignal());
    HaltUntilInterrupt(SleepUntilSignal);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

// The terminal PC enters a handler with nothing more to do than the controller.
void InterruptWillRun(Vector) {}
