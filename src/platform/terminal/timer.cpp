// The timer, the 8253's channel 0 of the terminal PC, and the processor's halt, which watches it:
// the ticks' deadlines on the monotonic clock, each exactly k x 65,536 / 1,193,182 s after power
// on, so that they never drift, and the timer thread, which raises IRQ0 when a tick falls due
// while the processor runs.
//
// While the processor halts it watches the clock itself: it sleeps until the next deadline and
// takes the tick when it wakes. The timer thread sleeps on a timerfd armed a little after that
// deadline (HandOverNanos), and the processor, leaving its halt with the tick taken, moves it on
// to a little after the next one before it fires: one system call a tick, and the thread never
// wakes. So a tick costs the program one wake-up. Only if the processor still runs at that time
// does the thread wake: it raises the tick and, while the processor goes on without a halt, raises
// the next ones at their deadlines and does the display's work at its rate.
//
// Whoever takes a tick claims it first (one compare-and-swap on the next tick's number), so the
// processor and the thread never both take one. The interrupt reaches the processor only from the
// program's own flows: the request is a bit in memory, and the signal that rings the processor
// only tells it to look (interrupts.cpp).

#include "platform/terminal/timer.h"

#include <pthread.h>
#include <sys/prctl.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/interrupt_controller.h"
#include "platform/platform_internal.h"
#include "platform/terminal/clock.h"
#include "platform/terminal/display.h"
#include "platform/terminal/interrupts.h"
#include "platform/terminal/threads.h"

namespace {

constexpr uint64_t FramePeriodNanos = NanosPerSecond / DisplayRefreshHz;

uint64_t poweredOn = 0;                     // the monotonic clock at power on, ns
std::atomic<uint64_t> nextTick{1};          // the number of the next tick not yet taken
std::atomic<bool> processorWatches{false};  // the processor halts and watches the clock itself
std::atomic<bool> stopped{false};
std::atomic<uint64_t> armedFor{0};  // what the timerfd was last armed for
int timerFd = -1;
pthread_t thread;
bool threadStarted = false;

static_assert(std::atomic<uint64_t>::is_always_lock_free);

// Tick k falls due k x 65,536 / 1,193,182 s after power on, computed in whole and remaining
// parts, so that no product overflows for as long as the program can run.
constexpr uint64_t TickNanosWhole = CyclesPerTick * NanosPerSecond / TimerInputHz;
constexpr uint64_t TickNanosRemainder = CyclesPerTick * NanosPerSecond % TimerInputHz;

uint64_t TickAt(uint64_t k) {
    return poweredOn + k * TickNanosWhole + k * TickNanosRemainder / TimerInputHz;
}

// The number of the last tick due at now.
uint64_t LastTickDueAt(uint64_t now) {
    if (now <= poweredOn)
        return 0;
    uint64_t k = (now - poweredOn) / (TickNanosWhole + 1);  // at most a few ticks short
    while (TickAt(k + 1) <= now)
        ++k;
    return k;
}

timespec AsTimespec(uint64_t nanos) {
    return timespec{static_cast<time_t>(nanos / NanosPerSecond),
                    static_cast<long>(nanos % NanosPerSecond)};
}

// How long after a deadline the thread looks whether the processor took the tick in its halt:
// longer than the processor's wake-up takes, so that it has moved the timerfd on by then.
constexpr uint64_t HandOverNanos = 1'000'000;

// Arms the timerfd for the monotonic time at.
void Arm(uint64_t at) {
    itimerspec when{};
    when.it_value = AsTimespec(at);
    timerfd_settime(timerFd, TFD_TIMER_ABSTIME, &when, nullptr);
    armedFor.store(at);
}

// The deadline of the next tick not yet taken, on the monotonic clock.
uint64_t NextTickAt() {
    return TickAt(nextTick.load());
}

// Claims the tick due at now, if one is: true once, for one taker, however many flows ask (the
// processor in its halt, the thread). Ticks overdue by more than one (the process was stopped,
// or the machine held it) merge into this one, as the interrupt controller's request holds one:
// the next comes at its own deadline. Async-signal-safe.
bool TakeDueTick(uint64_t now) {
    uint64_t next = nextTick.load();
    for (;;) {
        if (stopped.load() || now < TickAt(next))
            return false;
        if (nextTick.compare_exchange_weak(next, LastTickDueAt(now) + 1))
            return true;
    }
}

// The next time the thread must look while the processor runs: the next tick, or sooner the
// display's next frame.
uint64_t NextLook(uint64_t now) {
    const uint64_t tick = NextTickAt();
    const uint64_t frame = now + FramePeriodNanos;
    return frame < tick ? frame : tick;
}

void* TimerThread(void*) {
    pthread_setname_np(pthread_self(), "timer");   // for the benchmark's figures by thread
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);  // its ticks on time, as the processor's
    for (;;) {
        uint64_t expirations = 0;
        const ssize_t n = read(timerFd, &expirations, sizeof expirations);
        if (stopped.load())
            return nullptr;
        if (n < 0 && errno != EINTR && errno != EAGAIN)
            return nullptr;
        if (processorWatches.load())
            continue;  // the processor halts, and takes the tick itself when it wakes
        const uint64_t now = MonotonicNanos();
        if (TakeDueTick(now))
            RaiseTimerInterrupt();
        ServeDisplay(now);
        if (!processorWatches.load() && !stopped.load())
            Arm(NextLook(now));
    }
}

// Called by the processor as it halts: it watches the deadlines itself, and the thread rests.
void ProcessorWatchesTimer() {
    processorWatches.store(true);
}

// Called by the processor as it leaves its halt: the thread raises the next tick if the
// processor still runs a little after its deadline, and does the display's work while it runs
// on. It never looks later than the next deadline and its hand-over: it may have armed the
// timerfd sooner meanwhile (for the display's next frame), never later.
void TimerWatchesProcessor() {
    processorWatches.store(false);
    const uint64_t handOver = NextTickAt() + HandOverNanos;
    if (!stopped.load() && armedFor.load() != handOver)
        Arm(handOver);
}

// ---- The processor's halt ----

// A tick that has fallen due is requested.
void RequestDueTick() {
    if (TakeDueTick(MonotonicNanos()))
        RequestInterrupt(Vector::Timer);
}

bool AnyPending() {
    return InterruptPending(Vector::Timer) || InterruptPending(Vector::Keyboard);
}

// The halt's sleep, with interrupts unmasked, called again by the controller until one has been
// taken. The bell is read first: a request, a ring or an interrupt taken from then on changes it,
// and then the futex does not sleep. Before it sleeps the processor serves the display: the
// frame goes out now that the flows have gone back to waiting; one held back by the display's
// rate shortens the sleep.
void HaltSleep() {
    const uint32_t seen = ReadBell();
    TakeDeviceRequests();
    RequestDueTick();
    if (AnyPending())
        return;
    uint64_t deadline = NextTickAt();
    const uint64_t frame = ServeDisplay(MonotonicNanos());
    if (frame != 0 && frame < deadline)
        deadline = frame;
    if (!SleepOnBell(seen, deadline))
        return;
    TakeDeviceRequests();
    RequestDueTick();
}

}  // namespace

// The interrupt signals' handlers first, so that the first tick finds them; then the ticks'
// deadlines from now on, and the thread.
StartFailure StartInterrupts() {
    if (const int error = InstallInterruptHandlers(); error != 0)
        return {"не удалось установить обработчик прерывания", "sigaction", error};
    poweredOn = MonotonicNanos();
    timerFd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    if (timerFd < 0)
        return {"не удалось создать таймер", "timerfd_create", errno};
    Arm(TickAt(1));
    const int error = StartDeviceThread(&thread, TimerThread);
    if (error != 0)
        return {"не удалось запустить поток таймера", "pthread_create", error};
    threadStarted = true;
    return {};
}

// The thread wakes at once and ends; no tick is taken from here on.
void StopTimer() {
    if (timerFd < 0 || stopped.exchange(true))
        return;
    Arm(1);
}

void EndTimer() {
    constexpr int JoinWaitMillis = 200;
    StopTimer();
    if (threadStarted && JoinDeviceThread(thread, JoinWaitMillis))
        threadStarted = false;
}

// ---- The platform interface ----

// Called by the pause and by any flow that waits for a tick or a key. While it halts the
// processor watches the timer's deadlines itself, and the timer thread rests; once it goes on,
// the thread watches them again.
void WaitForInterrupt() {
    ProcessorWatchesTimer();
    HaltUntilInterrupt(HaltSleep);
    TimerWatchesProcessor();
}

// The monotonic clock since power on: clock_gettime is async-signal-safe.
uint64_t MicrosSincePowerOn() {
    constexpr uint64_t NanosPerMicro = 1'000;
    const uint64_t now = MonotonicNanos();
    return now > poweredOn ? (now - poweredOn) / NanosPerMicro : 0;
}
