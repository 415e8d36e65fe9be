// The browser PC: the platform of src/platform/platform.h in a web page, compiled to WebAssembly.
//
// The page's one thread is the processor; the timer and the keyboard controller live here too and
// are looked at on platform operations (every video-memory access, port read and console call),
// so an interrupt that has come due is taken at the next one, by the interrupt controller that
// every PC shares (interrupt_controller.cpp). The timer ticks in the PC's own time (pc_time.h),
// which runs in real time from the page's monotonic clock unless the page slows it, holds it or
// steps it, one tick at a time: ticks that fell due while the page had no turn for the
// processor (a hidden tab gets one timer a second, or none for minutes) are raised afterwards in
// turn, as a PC whose processor had kept up would have seen them, so that the clock and the slices
// come out right. The processor gives the page its turn (Asyncify unwinds the stack and the page's
// event loop runs) in the halt, and so in every pause, and after it has run TurnEveryMillis without
// one: that is when the page hands the keys it has seen over and posts what changed on the screen
// to the video adapter. While the page holds the PC, the processor stands in its turn
// (StandWhileHeld) until a step or the resume. The page's side is in page/tasklab-page.js (and the
// adapter in page/tasklab-adapter.js); the functions it calls are the extern "C" ones at the end.

#include <emscripten.h>

#include <atomic>
#include <cmath>
#include <cstdint>

#include "base/checks.h"
#include "base/param.h"
#include "platform/browser/pc_time.h"
#include "platform/interrupt_controller.h"
#include "platform/platform_internal.h"

namespace {

// The timer's period from its input clock and count, in ms of the PC's time: 54.9254.
constexpr double TickMillis = static_cast<double>(CyclesPerTick) * 1000.0 / TimerInputHz;
constexpr uint8_t PowerOnAttribute = 0x07;  // light grey on black, as DOS leaves the screen
// The longest the processor runs without giving the page its turn: well under a frame, so that a
// key acts and a frame is drawn in time even while a worker computes.
constexpr double TurnEveryMillis = 4.0;
// The clock is read on every so many operations (see Operation).
constexpr uint32_t ClockEveryOperations = 8;
// The most the timer stays behind and catches up, tick by tick: 10 minutes of ticks. Ticks beyond
// it are merged, as the interrupt controller merges ticks that come while one is pending, and the
// page says so.
constexpr uint64_t CatchUpLimitTicks = 600 * TimerInputHz / CyclesPerTick;
// Scan codes the page has handed over and the controller has not yet latched. A PC's keyboard
// holds 16 bytes and drops keys beyond; this holds far more, and drops beyond that too.
constexpr uint16_t KeyQueueCapacity = 256;
// A held processor's turns: the page ends one early when it resumes or steps, so this only bounds
// how long one lasts.
constexpr double HeldTurnMillis = 1000.0;

// Aligned to 4, so the page can compare it a 32-bit word at a time.
alignas(4) std::atomic<uint8_t> video[VideoMemoryBytes];
static_assert(sizeof video == VideoMemoryBytes, "the page reads video memory as plain bytes");

// How late each tick's handler began, after the moment the tick fell due: a histogram in steps of
// LatenessStepMicros, the last bucket holding everything beyond. The benchmark reads it.
constexpr uint32_t LatenessStepMicros = 100;
constexpr uint32_t LatenessBuckets = 1000;  // up to 100 ms
struct TickRecord {
    uint32_t ticksTaken = 0;
    uint32_t ticksMerged = 0;  // merged beyond CatchUpLimitTicks behind
    uint32_t lateness[LatenessBuckets] = {};
};

struct Machine {
    uint64_t ticksDue = 0;     // ticks that have fallen due since power on
    uint64_t ticksRaised = 0;  // ticks raised on IRQ0 (or merged) since power on
    double pendingTickDueAt = 0;
    double lastRaiseAt = 0;  // when the latest tick was raised, in the PC's time
    uint64_t catchUpLimit = CatchUpLimitTicks;
    double lastTurnAt = 0;
    uint32_t operationsSinceClock = 0;

    bool takenOver = false;  // the console's text goes to the page too until the first drawing
    bool ended = false;
    bool bootScreenGiven = false;  // the page has put the screen the PC starts with in video memory
    int16_t bootCursorX = 1;
    int16_t bootCursorY = 1;

    uint8_t keyQueue[KeyQueueCapacity] = {};
    uint16_t keyHead = 0;
    uint16_t keyCount = 0;
    uint8_t port60 = 0;
    bool awaitingAcknowledge = false;

    TickRecord ticks;
};

Machine machine;

// ---- The page's side (page/tasklab.js supplies what these call) ----

// Gives the page its turn for up to millis; a key that the page hands over ends the wait early.
// The stack is unwound and rewound by Asyncify around it.
EM_JS(void, JsGiveTurn, (double millis),
      { Asyncify.handleSleep(function(wakeUp) { Module.tasklabWait(millis, wakeUp); }); });

// Text for the page's message area, in UTF-8.
EM_JS(void, JsHostText, (const char* utf8, int length),
      { Module.tasklabHostText(UTF8ToString(utf8, length)); });

// The program has ended with code.
EM_JS(void, JsEnded, (int code), { Module.tasklabEnded(code); });

// The timer was more than CatchUpLimitTicks behind: so many ticks were merged.
EM_JS(void, JsTicksMerged, (double count), { Module.tasklabTicksMerged(count); });

// The local time of day in hundredths of a second since midnight.
EM_JS(double, JsHundredthsSinceMidnight, (), {
    var d = new Date();
    return ((d.getHours() * 60 + d.getMinutes()) * 60 + d.getSeconds()) * 100 +
           Math.floor(d.getMilliseconds() / 10);
});

// ---- Timer, keyboard controller and interrupt controller ----

void RecordLateness(double millis) {
    const double micros = millis * 1000.0;
    uint32_t bucket = micros <= 0 ? 0 : static_cast<uint32_t>(micros / LatenessStepMicros);
    if (bucket >= LatenessBuckets)
        bucket = LatenessBuckets - 1;
    ++machine.ticks.lateness[bucket];
    ++machine.ticks.ticksTaken;
}

// The keyboard controller latches its next byte once the last one has been acknowledged.
void LatchNextKey() {
    if (machine.awaitingAcknowledge || machine.keyCount == 0)
        return;
    machine.port60 = machine.keyQueue[machine.keyHead];
    machine.keyHead = static_cast<uint16_t>((machine.keyHead + 1) % KeyQueueCapacity);
    --machine.keyCount;
    machine.awaitingAcknowledge = true;
    RequestInterrupt(Vector::Keyboard);
}

// The ticks' source: how many ticks have fallen due by the PC's time pcNow, counted from power on
// so that they do not drift. A step sets the clock on a tick's time exactly, which the small
// allowance counts as come.
uint64_t TicksDueAt(double pcNow) {
    constexpr double TickAllowance = 1e-9;
    return pcNow <= 0 ? 0 : static_cast<uint64_t>(std::floor(pcNow / TickMillis + TickAllowance));
}

// When the next tick falls due, in the PC's time.
double NextTickAt() {
    return static_cast<double>(machine.ticksDue + 1) * TickMillis;
}

// A tick has fallen due and is not yet taken: raised and pending, or still to be raised.
bool TickWaiting() {
    return InterruptPending(Vector::Timer) || machine.ticksRaised < machine.ticksDue;
}

// Raises IRQ0 for the next tick that has fallen due, once the one before has been taken. On time
// (one tick due) it is raised at once. Behind (the page gave the processor no turn for longer), a
// PC whose processor had kept up would have run the main flow between two ticks until it halted,
// or for a whole tick when busy: the next tick is raised at the halt, or when the processor has
// run for a tick's time since the last one. More than CatchUpLimitTicks behind, the oldest are
// merged into the next.
void PollTimer(double pageNow, bool halted) {
    const double now = PcMillisAt(pageNow);
    const uint64_t due = TicksDueAt(now);
    if (due > machine.ticksDue)
        machine.ticksDue = due;
    if (InterruptPending(Vector::Timer) || machine.ticksRaised == machine.ticksDue)
        return;
    const uint64_t behind = machine.ticksDue - machine.ticksRaised;
    if (behind > machine.catchUpLimit) {
        const uint64_t merged = behind - machine.catchUpLimit;
        machine.ticksRaised += merged;
        machine.ticks.ticksMerged += static_cast<uint32_t>(merged);
        JsTicksMerged(static_cast<double>(merged));
    } else if (behind > 1 && !halted && now - machine.lastRaiseAt < TickMillis) {
        return;
    }
    ++machine.ticksRaised;
    RequestInterrupt(Vector::Timer);
    machine.pendingTickDueAt = static_cast<double>(machine.ticksRaised) * TickMillis;
    machine.lastRaiseAt = now;
}

void PollDevices(double now, bool halted) {
    PollTimer(now, halted);
    LatchNextKey();
}

// While the page holds the PC the processor stands here, at the end of a turn: the page has its
// turns, and nothing of the PC moves and no key is taken until the page resumes or a step begins.
void StandWhileHeld() {
    while (!ProcessorReleased() && !machine.ended) {
        if (BeginAskedStep(NextTickAt(), TickWaiting(), emscripten_get_now()))
            return;
        JsGiveTurn(HeldTurnMillis);
    }
}

// Gives the page its turn for up to millis (0: only what is waiting now); halted while the
// processor waits for an interrupt.
void GiveTurn(double millis, bool halted) {
    JsGiveTurn(millis);
    StandWhileHeld();
    machine.lastTurnAt = emscripten_get_now();
    machine.operationsSinceClock = 0;
    PollDevices(machine.lastTurnAt, halted);
}

// Every platform operation passes here: the devices are looked at, what has come due is taken
// unless interrupts are masked, and the page gets its turn when the processor has kept it long.
// The clock is read on every ClockEveryOperations-th operation only (reading it is a call out to
// the page that costs more than most operations), so a tick is taken at most that many operations
// late; keys arrive only during a turn, after which the clock is always read. Inside a handler
// interrupts are masked, so no turn is given there, but for the end of a step to a mark. A step
// that has run too long ends at the next turn, where the processor then stands.
void Operation() {
    if (machine.ended)
        return;
    if (++machine.operationsSinceClock >= ClockEveryOperations) {
        machine.operationsSinceClock = 0;
        const double now = emscripten_get_now();
        PollTimer(now, false);
        if (InterruptsUnmasked()) {
            if (StepOverdue(now))
                EndStep();
            if (!ProcessorReleased() || now - machine.lastTurnAt >= TurnEveryMillis)
                GiveTurn(0, false);
        }
    }
    // A step to a mark ends at the first operation after it came, and the processor stands right
    // there, with interrupts masked or not: what comes meanwhile waits as it would on a PC.
    if (MarkCame())
        GiveTurn(0, false);
    LatchNextKey();
    TakePendingInterrupts();
}

// UTF-8 of a text, as the PC shows it, with "\n" after it when lineEnd is set, to the page.
void TextToPage(const Text& text, bool lineEnd) {
    char utf8[TextCapacity * 3 + 1];
    int n = 0;
    for (size_t i = 0; i < text.length; ++i)
        n += Cp866ToUtf8(text.chars[i], utf8 + n);
    if (lineEnd)
        utf8[n++] = '\n';
    JsHostText(utf8, n);
}

[[noreturn]] void End(uint8_t exitCode) {
    RunProcessEnd();
    machine.ended = true;
    MaskInterruptsForGood();
    JsEnded(exitCode);
    emscripten_force_exit(exitCode);
    __builtin_unreachable();
}

}  // namespace

// Called by the end of the keyboard's interrupt: its next byte is latched at the next operation.
void KeyboardAcknowledged() {
    machine.awaitingAcknowledge = false;
    LatchNextKey();
}

// Reached from an inlined check, as on the other PCs; the return address lies in the code that
// made the check. A WebAssembly module's code has no address in memory: the place is the call's
// offset in the module's code, which llvm-addr2line turns into a line of a build with -g.
void RunError(RunErrorCode code) {
    const auto returnAddress = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
    EndWithRunError(static_cast<uint8_t>(code), RunErrorReport(code, returnAddress - 1));
}

// ---- The platform interface ----

uint8_t PeekVideo(uint16_t offset) {
    Operation();
    return video[offset % VideoMemoryBytes].load(std::memory_order_relaxed);
}

void PokeVideo(uint16_t offset, uint8_t value) {
    Operation();
    video[offset % VideoMemoryBytes].store(value, std::memory_order_relaxed);
}

void SetCursorType(uint16_t shape) {
    Operation();
    SetCursorShapeState(shape);
}

uint8_t ReadPort(Port port) {
    Operation();
    return port == Port::KeyboardData ? machine.port60 : 0xFF;
}

namespace {

// The halt's sleep: the page has its turn until the next tick falls due or a key arrives. A
// step's tick is done when the processor halts with nothing come: it then stands until the page
// goes on, or a step to a mark goes on with the next tick.
void GiveTurnUntilNextTick() {
    const double now = emscripten_get_now();
    if (StepUnderway() && StepTickDone(NextTickAt(), now)) {
        GiveTurn(0, true);
        return;
    }
    const double wait = PageMillisUntil(NextTickAt(), now);
    GiveTurn(ProcessorReleased() ? wait : 0, true);
}

}  // namespace

// The halt: what has come due is looked at first, then the page has its turns until an interrupt
// has been taken.
void WaitForInterrupt() {
    PollDevices(emscripten_get_now(), true);
    HaltUntilInterrupt(GiveTurnUntilNextTick);
}

// Called by the controller as a handler begins: a tick's lateness is measured from the moment
// it fell due.
void InterruptWillRun(Vector line) {
    if (line == Vector::Timer)
        RecordLateness(PcMillisAt(emscripten_get_now()) - machine.pendingTickDueAt);
}

TimeOfDay GetTimeOfDay() {
    const auto t = static_cast<uint32_t>(JsHundredthsSinceMidnight());
    return TimeOfDay{static_cast<uint16_t>(t / 360000 % 24), static_cast<uint16_t>(t / 6000 % 60),
                     static_cast<uint16_t>(t / 100 % 60), static_cast<uint16_t>(t % 100)};
}

// The orderly end: the page is told, shows the screen as it was left and offers a new start.
void EndProcess(uint8_t exitCode) {
    End(exitCode);
}

// May run inside an interrupt handler. The report goes to the page's message area, where the
// terminal PC writes it to the terminal.
void EndWithRunError(uint8_t code, const Text& report) {
    GiveBackVectors();
    TextToPage(report, true);
    End(code);
}

// The page reads the cursor at every turn, with video memory.
void ConsoleCursorChanged() {}

// The PC's own time, which never goes back.
uint64_t MicrosSincePowerOn() {
    return static_cast<uint64_t>(PcMillisAt(emscripten_get_now()) * 1000.0);
}

void ConsoleWillDraw() {
    Operation();
    machine.takenOver = true;
}

// The console's text before the first drawing (a bad command line) goes on the screen at the
// cursor, below the prompt, as DOS showed it, and to the page as text too, which a screen reader
// reads and a user can copy.
bool ConsoleTextToHost(const Text& text, bool lineEnd) {
    Operation();
    if (!machine.takenOver)
        TextToPage(text, lineEnd);
    return false;
}

// The program's entry point, first of all: video memory as the page's prompt left the screen (or
// blank, as DOS leaves it), the console's cursor below the command line in the colour under it,
// the BIOS tick count as the time of day, and the timer started.
void BootPc(int argc, char** argv) {
    SetArguments(argc, argv);
    ResetVectors();
    const TimeOfDay t = GetTimeOfDay();
    const double hundredths = ((t.hour * 60.0 + t.minute) * 60.0 + t.second) * 100.0 + t.hundredths;
    SetBiosTickCount(static_cast<uint32_t>(hundredths * TimerInputHz / 100.0 / CyclesPerTick));
    if (machine.bootScreenGiven) {
        const auto under = static_cast<uint16_t>((machine.bootCursorY - 1) * RowBytes +
                                                 (machine.bootCursorX - 1) * CellBytes);
        ResetConsole(video[under + 1].load(), machine.bootCursorX, machine.bootCursorY);
    } else {
        for (uint16_t i = 0; i < VideoMemoryBytes; i += CellBytes) {
            video[i].store(' ');
            video[i + 1].store(PowerOnAttribute);
        }
        ResetConsole(PowerOnAttribute, 1, 1);
    }
    machine.lastTurnAt = emscripten_get_now();
    StartPcTime(machine.lastTurnAt);
}

// ---- What the page calls ----

extern "C" {

// Where the page reads video memory: 4,000 bytes, character then attribute for each cell.
EMSCRIPTEN_KEEPALIVE const uint8_t* tasklab_video_memory() {
    return reinterpret_cast<const uint8_t*>(video);
}

// The cursor for the page to draw: its shape in the low 16 bits, its column in the next 8 and
// its row in the top 8.
EMSCRIPTEN_KEEPALIVE uint32_t tasklab_cursor() {
    return uint32_t{CursorShape()} | uint32_t(ConsoleCursorX() & 0xFF) << 16 |
           uint32_t(ConsoleCursorY() & 0xFF) << 24;
}

// Before the program starts: the page has put the screen the PC starts with into video memory (its
// prompt and the command line), with the cursor at column x, row y (1-based).
EMSCRIPTEN_KEEPALIVE void tasklab_boot_screen(int x, int y) {
    if (x < 1 || x > ScreenColumns || y < 1 || y > ScreenRows)
        return;
    machine.bootScreenGiven = true;
    machine.bootCursorX = static_cast<int16_t>(x);
    machine.bootCursorY = static_cast<int16_t>(y);
}

// For the tests: the most ticks the timer catches up (CatchUpLimitTicks unless set), so that a tab
// frozen for seconds shows what one hidden for longer than 10 minutes does.
EMSCRIPTEN_KEEPALIVE void tasklab_set_catch_up_limit(uint32_t ticks) {
    machine.catchUpLimit = ticks;
}

// A byte from the keyboard (a make or break code, or a prefix), during the page's turn. The
// controller latches it at the processor's next operation.
EMSCRIPTEN_KEEPALIVE void tasklab_key(uint8_t code) {
    if (machine.keyCount == KeyQueueCapacity)
        return;
    machine.keyQueue[(machine.keyHead + machine.keyCount) % KeyQueueCapacity] = code;
    ++machine.keyCount;
}

// The ticks' lateness record, for the benchmark: ticks taken, ticks merged, then the buckets.
EMSCRIPTEN_KEEPALIVE const TickRecord* tasklab_tick_record() {
    return &machine.ticks;
}
EMSCRIPTEN_KEEPALIVE uint32_t tasklab_lateness_step_micros() {
    return LatenessStepMicros;
}
EMSCRIPTEN_KEEPALIVE uint32_t tasklab_lateness_buckets() {
    return LatenessBuckets;
}
}
