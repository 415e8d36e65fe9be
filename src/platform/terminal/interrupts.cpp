// The processor's interrupts: two signals taken on the main thread. The interval timer raises
// IRQ0 with one, the keyboard thread raises IRQ1 with the other. Masking them is a flag of the
// processor's own, as the PC's CLI and STI are instructions: the handlers look at it, and an
// interrupt that comes while it is set waits as pending, to be taken when the flag is cleared or
// at the halt. The kernel blocks the signals only on the other threads, inside a handler (so that
// handlers never nest), across the halt's test and for good at the orderly end.

#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/platform_internal.h"
#include "platform/terminal/terminal.h"

namespace {

// The processor's interrupt state. Only the main thread and the handlers that interrupt it touch
// these words: the interrupt signals are blocked on every other thread, the timer is aimed at the
// main thread and the keyboard thread signals it alone (a handler touches them only once the
// signal is known for the PC's own). So no other processor core ever reads them, and the only
// danger is the compiler: a handler may run between any two instructions of the main flow and
// must see the words as that flow's program order left them. Hence relaxed
// atomics (each load and store one instruction, which a signal cannot split; lock-free, so safe
// in a handler), and a signal fence (a compiler barrier, no instruction) where an order matters:
// after the flag is set and before it is cleared, so that no access of a masked stretch of code
// is moved out of it.
std::atomic<bool> masked{false};            // CLI: interrupts are held as pending
std::atomic<uint8_t> pending{0};            // the lines that came while masked (PendingBit)
std::atomic<bool> interruptHandled{false};  // taken since the halt last returned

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

static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<uint8_t>::is_always_lock_free);

// A line's bit in pending. A line holds one request, as the interrupt controller's request
// register does: ticks that come while masked merge into one, and the keyboard raises its line
// again only once its byte (still latched in port 60h) has been acknowledged.
uint8_t PendingBit(Vector vector) {
    return vector == Vector::Timer ? 0x01 : 0x02;
}

void CompilerBarrier() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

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

// The processor takes an interrupt: the vector's handler chain runs with interrupts masked, as
// the PC enters a handler. Called with the flag set, by the signal handler or on unmasking.
void RunMasked(Vector vector) {
    RunVector(vector);
    interruptHandled.store(true, std::memory_order_relaxed);
}

// Called by the main flow with the flag set (and kept set): takes every line that came while
// masked, IRQ0 before IRQ1. One that comes meanwhile is recorded as pending and taken by the
// next round. The exchange is one instruction, so a handler sees the bits before or after it.
void TakePendingMasked() {
    for (uint8_t lines = pending.exchange(0, std::memory_order_relaxed); lines != 0;
         lines = pending.exchange(0, std::memory_order_relaxed)) {
        for (Vector vector : {Vector::Timer, Vector::Keyboard}) {
            if ((lines & PendingBit(vector)) != 0)
                RunMasked(vector);
        }
    }
}

// The request of a line, in its signal's handler. Both signals are blocked in the kernel while
// either handler runs (sa_mask), so the handlers never nest. With interrupts masked the request
// only waits; otherwise the processor takes it at once. errno is the interrupted flow's and is
// kept.
void Request(Vector vector) {
    if (masked.load(std::memory_order_relaxed)) {
        pending.fetch_or(PendingBit(vector), std::memory_order_relaxed);
        return;
    }
    const int savedErrno = errno;
    masked.store(true, std::memory_order_relaxed);
    CompilerBarrier();
    RunMasked(vector);
    CompilerBarrier();
    masked.store(false, std::memory_order_relaxed);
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

// The signals are blocked in the kernel, and the flag is set for good with nothing pending: even
// a RestoreInterrupts of a mask taken before has nothing to take.
void BlockInterruptsForGood() {
    const sigset_t set = InterruptSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    masked.store(true, std::memory_order_relaxed);
    pending.store(0, std::memory_order_relaxed);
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

// Called by the pause and by any flow that waits for a tick or a key. The test and the sleep are
// made with both signals blocked in the kernel, and sigsuspend unblocks them atomically, so an
// interrupt that comes between the two still ends the wait. One taken at any time since the
// previous return counts, and so does one pending from a masked stretch just before (it is taken
// here). With interrupts masked the halt takes them anyway, as it would hang for good otherwise:
// the flag is cleared only while the signals are blocked or the processor sleeps in sigsuspend,
// so no handler ever finds it cleared in the masked code around the halt.
void WaitForInterrupt() {
    const sigset_t set = InterruptSignals();
    sigset_t old;
    pthread_sigmask(SIG_BLOCK, &set, &old);
    sigset_t open = old;
    sigdelset(&open, TimerSignal());
    sigdelset(&open, KeyboardSignal());
    const bool wasMasked = masked.load(std::memory_order_relaxed);
    masked.store(true, std::memory_order_relaxed);
    CompilerBarrier();
    TakePendingMasked();
    while (!interruptHandled.exchange(false, std::memory_order_relaxed)) {
        masked.store(false, std::memory_order_relaxed);
        CompilerBarrier();
        sigsuspend(&open);
        CompilerBarrier();
        masked.store(true, std::memory_order_relaxed);
    }
    CompilerBarrier();
    masked.store(wasMasked, std::memory_order_relaxed);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

// CLI. Inside a handler, or already masked, it is one load. Between the load and the store a
// handler may run to its end, and it leaves the flag as it found it (clear).
bool DisableInterrupts() {
    if (masked.load(std::memory_order_relaxed))
        return false;
    masked.store(true, std::memory_order_relaxed);
    CompilerBarrier();
    return true;
}

// STI when they were enabled, and then what came meanwhile is taken, as the PC takes a pending
// request right after STI. The flag is cleared before pending is read: a request that comes after
// the clear is taken by its own handler at once, and one before it is in pending. (Reading pending
// first would lose a request that came between the read and the clear until the next unmasking.)
void RestoreInterrupts(bool wereEnabled) {
    if (!wereEnabled)
        return;
    CompilerBarrier();
    masked.store(false, std::memory_order_relaxed);
    CompilerBarrier();
    while (pending.load(std::memory_order_relaxed) != 0) {
        masked.store(true, std::memory_order_relaxed);
        CompilerBarrier();
        TakePendingMasked();
        CompilerBarrier();
        masked.store(false, std::memory_order_relaxed);
        CompilerBarrier();
    }
}
