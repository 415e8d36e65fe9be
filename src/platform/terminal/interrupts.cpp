// The processor's interrupts on the terminal PC. The main thread is the processor; its devices
// are threads of their own (the timer, the keyboard controller), which raise a line by setting
// its request in memory and ringing the processor: a futex wake when it sleeps in its halt, a
// signal (pthread_kill, one of two real-time signals) when it runs, so that the request
// interrupts the main flow between any two of its instructions. The interrupt controller
// (interrupt_controller.cpp) then decides what is taken when; masking is a flag of the
// processor's own there, as the PC's CLI and STI are instructions.
//
// Only the program can raise a line. The request is a bit in the program's memory, which no other
// process can set; the signal only tells the processor to look. So a signal that another process
// sends, whatever its si_code, finds no request and moves nothing; it is dropped before that, as
// the kernel says which process sent it (SI_TKILL and the sender's pid, which rt_sigqueueinfo
// cannot give).
//
// The halt (timer.cpp) sleeps on the processor's bell, a futex word, until the next tick's
// deadline: the processor takes that tick itself when it wakes, and serves the display just
// before it sleeps, once the flows an interrupt woke have gone back to waiting. A tick thus costs
// one wake-up, and the halt makes no system call to block or unblock signals: whatever rings the
// bell or takes an interrupt between the halt's test and its sleep changes the word, and the
// futex does not sleep on a word that changed.

#include "platform/terminal/interrupts.h"

#include <linux/futex.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/interrupt_controller.h"
#include "platform/platform_internal.h"

namespace {

pthread_t processor;
pid_t ownProcess = 0;
struct sigaction oldTimerAction {};
struct sigaction oldKeyboardAction {};

// The lines the devices have raised and the processor has not yet handed to the controller, one
// bit a line. Set by the device threads, taken by the processor's own flow alone.
std::atomic<uint8_t> requests{0};

// The processor's bell: rung (+BellRing) by each request, by the display's work and as the
// processor enters a handler; bit Sleeping while the halt sleeps on it, so that a ring wakes it
// with a system call only then.
constexpr uint32_t Sleeping = 1;
constexpr uint32_t BellRing = 2;
alignas(std::atomic_ref<uint32_t>::required_alignment) uint32_t bellWord = 0;
static_assert(std::atomic_ref<uint32_t>::is_always_lock_free);
static_assert(std::atomic<uint8_t>::is_always_lock_free);

std::atomic_ref<uint32_t> Bell() {
    return std::atomic_ref<uint32_t>(bellWord);
}

// Real-time signals, one for each line, so that an outside kill of either is caught (and dropped)
// rather than ending the program.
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

// Rings the bell; true when the processor sleeps in its halt, and has been woken.
bool RingBell() {
    if ((Bell().fetch_add(BellRing) & Sleeping) == 0)
        return false;
    syscall(SYS_futex, &bellWord, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
    return true;
}

// A device thread raises its line (the timer thread, the keyboard thread).
// Should the signal not be sent (no room for a queued signal: RLIMIT_SIGPENDING), the request
// waits in memory for the processor's next halt.
void RaiseFromDevice(Vector line) {
    requests.fetch_or(LineBit(line));
    if (!RingBell())
        pthread_kill(processor, line == Vector::Timer ? TimerSignal() : KeyboardSignal());
}

// Both signals are blocked in the kernel while either handler runs (sa_mask), so the handlers
// never nest. errno is the interrupted flow's and is kept.
void OnInterruptSignal(int, siginfo_t* info, void*) {
    if (info->si_code != SI_TKILL || info->si_pid != ownProcess)
        return;
    const int savedErrno = errno;
    TakeDeviceRequests();
    TakePendingInterrupts();
    errno = savedErrno;
}

// Returns 0, or the error of sigaction.
int Install(int signal, struct sigaction* old) {
    struct sigaction action {};
    action.sa_sigaction = OnInterruptSignal;
    action.sa_mask = InterruptSignals();
    action.sa_flags = SA_RESTART | SA_SIGINFO;
    return sigaction(signal, &action, old) != 0 ? errno : 0;
}

}  // namespace

// The devices' requests handed to the controller, to be taken as it says.
void TakeDeviceRequests() {
    const uint8_t lines = requests.exchange(0);
    for (Vector line : LinesByPriority) {
        if ((lines & LineBit(line)) != 0)
            RequestInterrupt(line);
    }
}

int InstallInterruptHandlers() {
    processor = pthread_self();
    ownProcess = getpid();
    // The halt's sleep ends at the tick's deadline, not up to 50 us later as the kernel may make
    // a sleep end by default to gather wake-ups: the tick comes on time.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    if (const int error = Install(TimerSignal(), &oldTimerAction); error != 0)
        return error;
    if (const int error = Install(KeyboardSignal(), &oldKeyboardAction); error != 0)
        return error;
    // A process may start with these blocked (env --block-signal): the processor takes them.
    const sigset_t set = InterruptSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    return 0;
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

int TimerInterruptSignal() {
    return TimerSignal();
}

void RaiseKeyboardInterrupt() {
    RaiseFromDevice(Vector::Keyboard);
}

void RaiseTimerInterrupt() {
    RaiseFromDevice(Vector::Timer);
}

void WakeProcessor() {
    RingBell();
}

uint32_t ReadBell() {
    return Bell().load() & ~Sleeping;
}

// Whatever rings the bell or takes an interrupt between the reading and the sleep changes the
// word, and then the futex does not sleep on it.
// The length goes to the kernel as it is (a relative timeout, on the kernel's own monotonic
// clock): no deadline read from a clock that an interposer may fake.
BellSleep SleepOnBell(uint32_t seen, uint64_t lengthNanos) {
    uint32_t expected = seen;
    if (!Bell().compare_exchange_strong(expected, seen | Sleeping))
        return BellSleep::NotSlept;
    const timespec length{static_cast<time_t>(lengthNanos / NanosPerSecond),
                          static_cast<long>(lengthNanos % NanosPerSecond)};
    const long result =
        syscall(SYS_futex, &bellWord, FUTEX_WAIT_PRIVATE, seen | Sleeping, &length, nullptr, 0);
    const bool whole = result != 0 && errno == ETIMEDOUT;
    Bell().fetch_and(~Sleeping);
    return whole ? BellSleep::WholeLength : BellSleep::Woken;
}

// ---- The platform interface ----

// The bell rings as the processor enters a handler, so that an interrupt taken between the halt's
// test and its sleep (by a signal that came just then) ends the sleep before it begins.
void InterruptWillRun(Vector) {
    Bell().fetch_add(BellRing);
}
