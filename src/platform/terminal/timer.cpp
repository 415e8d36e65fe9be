// The timer, the 8253's channel 0 of the terminal PC, and the processor's halt, which watches it:
// the ticks' deadlines on the PC's own clock (below), each exactly k x 65,536 / 1,193,182 s after
// power on, so that they never drift, and the timer thread, which raises IRQ0 when a tick falls due
// while the processor runs.
//
// While the processor halts it watches the clock itself: it sleeps until the next deadline and
// takes the tick when it wakes. So a tick costs the program one wake-up, and the timer thread
// nothing: it sleeps until the processor has run a stretch of its own processor time without a
// halt (RunBudgetNanos). That is a timer on the processor's processor-time clock, armed by the
// thread whenever it finds the processor halting (as it hands the watch back, and after a budget
// that the processor's short runs between halts used up only now and then), which counts only
// while the processor runs, and the processor never moves it as it leaves a halt (a
// system call each tick, and on a virtual machine a reprogramming of the timer hardware, which
// cost as much again as the rest of the halt's own work). Once it has run out, the thread looks:
// while the processor goes on without a halt, it raises the ticks at their deadlines and does the
// display's work at its rate; once the processor halts again it arms the timer anew and sleeps.
// So a processor that computes past a deadline has its tick a budget's processor time after it
// began at the latest, as the kernel counts it, and every one after at its deadline. The kernel
// looks at such timers at its own ticks (every 4 ms at 250 Hz), so the first raised tick can come
// that much later still. Until the processor first halts the thread watches from the start.
//
// A processor blocked in a system call outside its halt uses no processor time, so no tick is
// raised meanwhile: once it runs again, the ticks that fell due are raised as after a stop (below).
//
// Whoever takes a tick claims it first (one compare-and-swap on the next tick's number), so the
// processor and the thread never both take one. The interrupt reaches the processor only from the
// program's own flows: the request is a bit in memory, and the signal that rings the processor
// only tells it to look (interrupts.cpp).
//
// Ticks that fell due while the program could not run (stopped by SIGTSTP or SIGSTOP, the machine
// suspended) are raised afterwards in turn, one each time the processor halts (or, while it
// computes, a tick's time after the one before), so that the clock and the slices come out as on
// a PC that had kept up; beyond 10 minutes behind the oldest are let go (catch_up.h, the rule the
// browser PC follows too).
//
// The deadlines are on the PC's own clock: nanoseconds since power on as the host's boot-time
// clock counts them (which goes on while the machine is suspended), and every sleep is asked of
// the kernel as a length, so that a clock read through an interposer (faketime) whose numbers
// lie far from the kernel's own (decades off, before 1970, ten times as fast) still wakes the
// program in time. What the halt finds of the host's clock mends it: a clock that went back (the
// next deadline lies further off than a tick can) counts on from the deadline before, and one that
// stood still or ran slow through a whole sleep is moved on by the sleep's length. Either way the
// PC treats it as a stop, never as a hang.

#include "platform/terminal/timer.h"

#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/catch_up.h"
#include "platform/interrupt_controller.h"
#include "platform/platform_internal.h"
#include "platform/terminal/display.h"
#include "platform/terminal/interrupts.h"
#include "platform/terminal/threads.h"

namespace {

constexpr uint64_t FramePeriodNanos = NanosPerSecond / DisplayRefreshHz;

// The PC's clock reads this at power on: well clear of 0, so that a reading a little before it
// (another thread's) is no wrap.
constexpr uint64_t PowerOnNanos = NanosPerSecond;
uint64_t hostAtPowerOn = 0;                 // the host's boot-time clock at power on, ns
std::atomic<uint64_t> mended{0};            // ns the halt has added to the host's clock
std::atomic<uint64_t> nextTick{1};          // the number of the next tick not yet taken
std::atomic<bool> processorWatches{false};  // the processor halts and watches the clock itself
std::atomic<bool> stopped{false};
pthread_t thread;
bool threadStarted = false;
std::atomic<bool> begun{false};       // the deadlines are counted from power on
std::atomic<pid_t> threadId{0};       // the timer thread's: where the budget signals
std::atomic<bool> threadRuns{false};  // threadId is set
timer_t budget{};                     // on the processor's processor-time clock
std::atomic<bool> budgetMade{false};

static_assert(std::atomic<uint64_t>::is_always_lock_free);
static_assert(std::atomic<pid_t>::is_always_lock_free);

// The host's boot-time clock, ns, as an unsigned count that wraps where the signed one crosses 0
// (a faked clock before 1970): differences of two readings are right either way.
uint64_t HostNanos() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<uint64_t>(now.tv_sec) * NanosPerSecond + static_cast<uint64_t>(now.tv_nsec);
}

// The PC's clock: ns since a second before power on, the halt's mending added. Async-signal-safe.
uint64_t PcNanos() {
    return HostNanos() - hostAtPowerOn + PowerOnNanos + mended.load();
}

// Tick k falls due k x 65,536 / 1,193,182 s after power on, computed in whole and remaining
// parts, so that no product overflows for as long as the program can run.
constexpr uint64_t TickNanosWhole = CyclesPerTick * NanosPerSecond / TimerInputHz;
constexpr uint64_t TickNanosRemainder = CyclesPerTick * NanosPerSecond % TimerInputHz;

uint64_t TickAt(uint64_t k) {
    return PowerOnNanos + k * TickNanosWhole + k * TickNanosRemainder / TimerInputHz;
}

// One tick period, rounded up.
constexpr uint64_t TickNanos = TickNanosWhole + 1;

// The number of the last tick due at now.
uint64_t LastTickDueAt(uint64_t now) {
    if (now <= PowerOnNanos)
        return 0;
    uint64_t k = (now - PowerOnNanos) / TickNanos;  // at most a few ticks short
    while (TickAt(k + 1) <= now)
        ++k;
    return k;
}

timespec AsTimespec(uint64_t nanos) {
    return timespec{static_cast<time_t>(nanos / NanosPerSecond),
                    static_cast<long>(nanos % NanosPerSecond)};
}

// How much processor time the processor may run without a halt before the thread looks: a tick
// is several times this at the least, and the processor's own work between two halts is a few
// hundredths of it.
constexpr uint64_t RunBudgetNanos = 2'000'000;

// The timer thread waits for the budget's signal: IRQ0's signal, sent by the kernel to this thread
// alone (and by StopTimer). The thread keeps it blocked, as every signal, and takes it here.
sigset_t BudgetSignal() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, TimerInterruptSignal());
    return set;
}

// Called by the thread as it hands the watch back to the processor's halts: the budget counts
// from the processor's processor time now.
void ArmBudget() {
    if (!budgetMade.load())
        return;
    itimerspec when{};
    when.it_value = AsTimespec(RunBudgetNanos);
    timer_settime(budget, 0, &when, nullptr);
}

// The thread's sleep: until the budget's signal, or at most lengthNanos (0: no limit).
void AwaitBudget(uint64_t lengthNanos) {
    const sigset_t set = BudgetSignal();
    if (lengthNanos == 0) {
        sigwaitinfo(&set, nullptr);
        return;
    }
    const timespec length = AsTimespec(lengthNanos);
    sigtimedwait(&set, nullptr, &length);
}

// The deadline of the next tick not yet taken, on the PC's clock (PcNanos).
uint64_t NextTickAt() {
    return TickAt(nextTick.load());
}

// Claims the tick due at now, if one is: true once, for one taker, however many flows ask (the
// processor in its halt, the thread). Ticks overdue (the process was stopped, the machine
// suspended) are claimed one a call, the oldest first; more than CatchUpLimitTicks behind, those
// beyond it are let go with this one. Async-signal-safe.
bool TakeDueTick(uint64_t now) {
    uint64_t next = nextTick.load();
    for (;;) {
        if (stopped.load() || now < TickAt(next))
            return false;
        const uint64_t behind = LastTickDueAt(now) - next + 1;
        if (nextTick.compare_exchange_weak(next, next + 1 + TicksLetGo(behind)))
            return true;
    }
}

// When a tick is to be raised next, seen at now: at its deadline, or, when that has passed (the
// timer catches up), a tick's time from now, so that the main flow runs between two of them.
uint64_t NextRaise(uint64_t now) {
    const uint64_t tick = NextTickAt();
    return tick > now ? tick : now + TickNanos;
}

// The next time the thread must look while the processor runs: the next tick, or sooner the
// display's next frame.
uint64_t NextLook(uint64_t now) {
    const uint64_t tick = NextRaise(now);
    const uint64_t frame = now + FramePeriodNanos;
    return frame < tick ? frame : tick;
}

// While it watches, the thread looks at each deadline and at the display's rate; each time it finds
// the processor in its halt it arms the budget and sleeps until it runs out. A signal that wakes it
// early (another process's, or the budget's that ran out while it watched) only makes it look.
void* TimerThread(void*) {
    pthread_setname_np(pthread_self(), "timer");   // for the benchmark's figures by thread
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);  // its ticks on time, as the processor's
    threadId.store(static_cast<pid_t>(syscall(SYS_gettid)));
    threadRuns.store(true);
    bool watching = true;
    for (;;) {
        if (watching) {
            const uint64_t now = PcNanos();
            const uint64_t look = NextLook(now);
            AwaitBudget(look > now ? look - now : 1);
        } else {
            AwaitBudget(0);
        }
        if (stopped.load())
            return nullptr;
        if (processorWatches.load()) {
            // Armed anew at every look that finds the processor halting, not only as the watch is
            // handed over: a budget that ran out while the processor ran a short stretch, and
            // halted again before this look, is spent, and nothing else would wake the thread.
            ArmBudget();
            watching = false;
            continue;  // the processor halts, and takes the tick itself when it wakes
        }
        watching = true;
        const uint64_t now = PcNanos();
        if (TakeDueTick(now))
            RaiseTimerInterrupt();
        ServeDisplay(now);
    }
}

// Called by the processor as it halts: it watches the deadlines itself, and the thread rests.
void ProcessorWatchesTimer() {
    processorWatches.store(true);
}

// Called by the processor as it leaves its halt: the thread looks again once the processor has
// used up its budget without halting. No system call: the budget was armed as the watch was
// handed over, and counts only while the processor runs.
void TimerWatchesProcessor() {
    processorWatches.store(false);
}

// ---- The processor's halt ----

// A tick that has fallen due is requested.
void RequestDueTick(uint64_t now) {
    if (TakeDueTick(now))
        RequestInterrupt(Vector::Timer);
}

bool AnyPending() {
    return InterruptPending(Vector::Timer) || InterruptPending(Vector::Keyboard);
}

// How far the next deadline may lie ahead before the host's clock is taken to have gone back: a
// tick, and a second more, so that a reading made a moment late is never mistaken for it.
constexpr uint64_t BackStepNanos = TickNanos + NanosPerSecond;

// Called by the halt with a fresh reading: the PC's time mended where the host's clock went back,
// so that the next deadline is a tick away, as after the deadline before. The processor alone
// mends the clock.
uint64_t MendedBackStep(uint64_t now) {
    const uint64_t tick = NextTickAt();
    if (tick <= now || tick - now <= BackStepNanos)
        return now;
    const uint64_t step = tick - TickNanos - now;
    mended.fetch_add(step);
    return now + step;
}

// The halt's sleep, with interrupts unmasked, called again by the controller until one has been
// taken. The bell is read first: a request, a ring or an interrupt taken from then on changes it,
// and then the futex does not sleep. Before it sleeps the processor serves the display: the
// frame goes out now that the flows have gone back to waiting; one held back by the display's
// rate shortens the sleep. A sleep that ran its whole length while the PC's clock moved less
// (a clock standing still, or slow) moves the PC's clock on by what it lacks.
void HaltSleep() {
    const uint32_t seen = ReadBell();
    TakeDeviceRequests();
    const uint64_t now = MendedBackStep(PcNanos());
    RequestDueTick(now);
    if (AnyPending())
        return;
    uint64_t deadline = NextTickAt();
    const uint64_t frame = ServeDisplay(now);
    if (frame != 0 && frame < deadline)
        deadline = frame;
    if (deadline <= now)
        return;
    const uint64_t length = deadline - now;
    const BellSleep slept = SleepOnBell(seen, length);
    if (slept == BellSleep::NotSlept)
        return;
    TakeDeviceRequests();
    uint64_t after = PcNanos();
    const auto moved = static_cast<int64_t>(after - now);  // less than 0 where the clock went back
    if (slept == BellSleep::WholeLength && moved < static_cast<int64_t>(length)) {
        mended.fetch_add(static_cast<uint64_t>(static_cast<int64_t>(length) - moved));
        after = now + length;
    }
    RequestDueTick(after);
}

}  // namespace

// The interrupt signals' handlers first, so that the first tick finds them; then the ticks'
// deadlines from now on, the thread, and the budget on the processor's clock (this thread's),
// which signals the thread: it waits for the thread to say who it is.
StartFailure StartInterrupts() {
    if (const int error = InstallInterruptHandlers(); error != 0)
        return {"не удалось установить обработчик прерывания", "sigaction", error};
    hostAtPowerOn = HostNanos();
    begun.store(true);
    clockid_t processorClock{};
    if (const int error = pthread_getcpuclockid(pthread_self(), &processorClock); error != 0)
        return {"не удалось создать таймер", "pthread_getcpuclockid", error};
    const int error = StartDeviceThread(&thread, TimerThread);
    if (error != 0)
        return {"не удалось запустить поток таймера", "pthread_create", error};
    threadStarted = true;
    constexpr int ThreadStartMillis = 2000;
    if (!WaitUntilSet(threadRuns, ThreadStartMillis))
        return {"не удалось запустить поток таймера", "pthread_create", ETIMEDOUT};
    sigevent notify{};
    notify.sigev_notify = SIGEV_THREAD_ID;
    notify.sigev_signo = TimerInterruptSignal();
    notify._sigev_un._tid = threadId.load();
    if (timer_create(processorClock, &notify, &budget) != 0)
        return {"не удалось создать таймер", "timer_create", errno};
    budgetMade.store(true);
    return {};
}

// The thread wakes at once and ends; no tick is taken from here on.
void StopTimer() {
    if (!begun.load() || stopped.exchange(true))
        return;
    if (const pid_t id = threadId.load(); id != 0)
        syscall(SYS_tgkill, getpid(), id, TimerInterruptSignal());
}

void EndTimer() {
    constexpr int JoinWaitMillis = 200;
    StopTimer();
    if (threadStarted && JoinDeviceThread(thread, JoinWaitMillis))
        threadStarted = false;
    if (budgetMade.exchange(false))
        timer_delete(budget);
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

// The PC's clock since power on: clock_gettime is async-signal-safe.
uint64_t MicrosSincePowerOn() {
    constexpr uint64_t NanosPerMicro = 1'000;
    const uint64_t now = PcNanos();
    return now > PowerOnNanos ? (now - PowerOnNanos) / NanosPerMicro : 0;
}
