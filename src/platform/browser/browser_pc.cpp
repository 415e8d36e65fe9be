// The browser PC: the platform of src/platform/platform.h in a web page, compiled to WebAssembly.
//
// The page's one thread is the processor. Its time is the virtual PC's (platform/pc_clock.h): it
// moves only in the processor's halts, from one tick or key to the next, and the page's clock paces
// it (pc_time.h): each event waits until the page's clock, at the speed the page chose, has come to
// it. So the run is the one the trace tool's virtual PC runs for the same seed and keys, to the
// microsecond; a processor that was kept from running (a hidden tab gets one timer a second, or
// none for minutes) finds the events that fell due meanwhile and takes them in turn, as fast as it
// runs, so that the clock and the slices come out right. The processor gives the page its turn
// (Asyncify unwinds the stack and the page's event loop runs) in the halt while an event waits for
// the page's clock, and after it has run TurnEveryMillis without one: that is when the page hands
// over the keys it has seen and posts what changed on the screen to the video adapter. A key
// pressed by hand is taken at the PC time its press came at (or, while paused, when the PC goes
// on), as the trace tool's key script takes one at its time: the page writes it into the run's
// address, and a replay takes it in the same halt. The page's side is in page/tasklab-page.js (and
// the adapter in page/tasklab-adapter.js); the functions it calls are the extern "C" ones at the
// end and those of pc_time.cpp.

#include <emscripten.h>

#include <atomic>
#include <cmath>
#include <cstdint>

#include "base/checks.h"
#include "base/param.h"
#include "platform/browser/pc_time.h"
#include "platform/catch_up.h"
#include "platform/interrupt_controller.h"
#include "platform/pc_clock.h"
#include "platform/platform_internal.h"

namespace {

constexpr uint8_t PowerOnAttribute = 0x07;  // light grey on black, as DOS leaves the screen
// The longest the processor runs without giving the page its turn: well under a frame, so that a
// key acts and a frame is drawn in time even while a worker computes. Running to a target, the
// page only needs to stay alive: longer turns of work, less of the processor's time on turns.
constexpr double TurnEveryMillis = 4.0;
constexpr double TargetTurnEveryMillis = 16.0;
// The page's clock is read on every so many operations (see Operation).
constexpr uint32_t ClockEveryOperations = 8;
// A paused processor's turns: the page ends one early when it goes on, so this only bounds how
// long one lasts.
constexpr double HeldTurnMillis = 1000.0;
constexpr uint8_t BreakBit = 0x80;  // a release is the make code with bit 7 set
// Keys pressed by hand and not yet taken (the PC paused): a PC's keyboard holds 16, this more.
constexpr uint16_t HandKeyCapacity = 256;
// The keys to come on the run's schedule, each press its make and its break: the keys of a
// replay's address, or of a link.
constexpr uint32_t ScheduleCapacity = 16384;

// Aligned to 4, so the page can compare it a 32-bit word at a time.
alignas(4) std::atomic<uint8_t> video[VideoMemoryBytes];
static_assert(sizeof video == VideoMemoryBytes, "the page reads video memory as plain bytes");

// How late each tick's handler began, after the moment the tick fell due by the page's clock: a
// histogram in steps of LatenessStepMicros, the last bucket holding everything beyond. The
// benchmark reads it. Ticks of a run to a target wait for no clock and are not counted.
constexpr uint32_t LatenessStepMicros = 100;
constexpr uint32_t LatenessBuckets = 1000;  // up to 100 ms
struct TickRecord {
    uint32_t ticksTaken = 0;
    uint32_t ticksMerged = 0;  // let go beyond the catch-up limit
    uint32_t lateness[LatenessBuckets] = {};
};

struct ScheduledKey {
    uint64_t atCycle;
    uint8_t code;
};

struct Machine {
    uint64_t catchUpLimit = CatchUpLimitTicks;
    double lastTurnAt = 0;
    uint32_t operationsSinceClock = 0;
    double tickDuePage =
        -1;  // when the tick being raised fell due by the page's clock; -1: not paced

    bool seedGiven = false;
    double seed = 0;  // hundredths of a second after midnight, as tasklab-trace --seed

    bool takenOver = false;  // the console's text goes to the page too until the first drawing
    bool ended = false;
    bool bootScreenGiven = false;  // the page has put the screen the PC starts with in video memory
    int16_t bootCursorX = 1;
    int16_t bootCursorY = 1;

    uint8_t handKeys[HandKeyCapacity] = {};  // make codes pressed and not yet given a time
    uint16_t handHead = 0;
    uint16_t handCount = 0;

    ScheduledKey schedule[ScheduleCapacity] = {};  // by time, keys of one time in the order given
    uint32_t scheduleHead = 0;
    uint32_t scheduleCount = 0;

    TickRecord ticks;
};

Machine machine;

// ---- The page's side (page/tasklab-page.js supplies what these call) ----

// Gives the page its turn for up to millis; a key that the page hands over ends the wait early.
// The stack is unwound and rewound by Asyncify around it.
EM_JS(void, JsGiveTurn, (double millis),
      { Asyncify.handleSleep(function(wakeUp) { Module.tasklabWait(millis, wakeUp); }); });

// Text for the page's message area, in UTF-8.
EM_JS(void, JsHostText, (const char* utf8, int length),
      { Module.tasklabHostText(UTF8ToString(utf8, length)); });

// The program has ended with code.
EM_JS(void, JsEnded, (int code), { Module.tasklabEnded(code); });

// The timer was more than the catch-up limit behind: so many ticks were let go.
EM_JS(void, JsTicksMerged, (double count), { Module.tasklabTicksMerged(count); });

// A key pressed by hand has its time: the press of make code at micros of the PC's time; the keys
// of the run's schedule after micros were dropped for it.
EM_JS(void, JsKeyTimed, (double micros, int code), { Module.tasklabKeyTimed(micros, code); });

// The local time of day in hundredths of a second since midnight: the seed of a page that gives
// none.
EM_JS(double, JsHundredthsSinceMidnight, (), {
    var d = new Date();
    return ((d.getHours() * 60 + d.getMinutes()) * 60 + d.getSeconds()) * 100 +
           Math.floor(d.getMilliseconds() / 10);
});

// ---- The keys to come ----

bool EarliestKey(uint64_t& at) {
    if (machine.scheduleCount == 0)
        return false;
    at = machine.schedule[machine.scheduleHead].atCycle;
    return true;
}

uint8_t TakeEarliestKey() {
    const uint8_t code = machine.schedule[machine.scheduleHead].code;
    machine.scheduleHead = (machine.scheduleHead + 1) % ScheduleCapacity;
    --machine.scheduleCount;
    return code;
}

// The keys to come after atCycle are dropped.
void DropKeysAfter(uint64_t atCycle) {
    while (machine.scheduleCount > 0 &&
           machine.schedule[(machine.scheduleHead + machine.scheduleCount - 1) % ScheduleCapacity]
                   .atCycle > atCycle)
        --machine.scheduleCount;
}

// Into its place by time, after the keys of the same time; false when the schedule is full.
bool ScheduleKey(uint64_t atCycle, uint8_t code) {
    if (machine.scheduleCount == ScheduleCapacity)
        return false;
    uint32_t i = machine.scheduleCount++;
    for (; i > 0; --i) {
        ScheduledKey& before = machine.schedule[(machine.scheduleHead + i - 1) % ScheduleCapacity];
        if (before.atCycle <= atCycle)
            break;
        machine.schedule[(machine.scheduleHead + i) % ScheduleCapacity] = before;
    }
    machine.schedule[(machine.scheduleHead + i) % ScheduleCapacity] = ScheduledKey{atCycle, code};
    return true;
}

void RecordLateness(double millis) {
    const double micros = millis * 1000.0;
    uint32_t bucket = micros <= 0 ? 0 : static_cast<uint32_t>(micros / LatenessStepMicros);
    if (bucket >= LatenessBuckets)
        bucket = LatenessBuckets - 1;
    ++machine.ticks.lateness[bucket];
    ++machine.ticks.ticksTaken;
}

// While the processor stands at a mark, the page has its turns and nothing of the PC moves until
// the page goes on.
void StandAtMark() {
    while (StandingAtMark() && !machine.ended)
        JsGiveTurn(HeldTurnMillis);
}

// Gives the page its turn for up to millis (0: only what is waiting now).
void GiveTurn(double millis) {
    JsGiveTurn(millis);
    StandAtMark();
    machine.lastTurnAt = emscripten_get_now();
    machine.operationsSinceClock = 0;
}

double TurnEvery() {
    return RunningToTarget() ? TargetTurnEveryMillis : TurnEveryMillis;
}

// Every platform operation passes here: the page gets its turn when the processor has kept it
// long. The page's clock is read on every ClockEveryOperations-th operation only (reading it is a
// call out to the page that costs more than most operations). Inside a handler interrupts are
// masked, so no turn is given there, but at a mark: a run to a mark ends at the first operation
// after it came, and the processor stands right there, with interrupts masked or not. No interrupt
// waits here to be taken: the clock raises them only in the halt, where they are taken at once,
// and the page's turn raises none.
void Operation() {
    if (machine.ended)
        return;
    if (++machine.operationsSinceClock >= ClockEveryOperations) {
        machine.operationsSinceClock = 0;
        if (InterruptsUnmasked() && emscripten_get_now() - machine.lastTurnAt >= TurnEvery())
            GiveTurn(0);
    }
    if (MarkCame())
        GiveTurn(0);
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

// The halt's sleep. The next event comes now when the clock may move to it (pc_time.h): time moves
// there and what falls due is raised, or first the page has its turn when the processor has kept
// it long. Otherwise the page has its turns until the event may come, or a key or the page's
// control wakes the processor; a run to a target that has come to its tick stands paused there.
void HaltSleep() {
    const double now = emscripten_get_now();
    const uint64_t letGo = HoldBackBeyond(machine.catchUpLimit, now);
    if (letGo > 0) {
        machine.ticks.ticksMerged += static_cast<uint32_t>(letGo);
        JsTicksMerged(static_cast<double>(letGo));
    }
    const uint64_t next = ClockNextEventAt();
    if (next <= ClockLimitAt(now)) {
        if (now - machine.lastTurnAt >= TurnEvery()) {
            GiveTurn(0);
            return;
        }
        const bool tick = next == ClockNextTickAt();
        machine.tickDuePage = tick && !RunningToTarget() && HandKeysFlow() ? PageTimeAt(next) : -1;
        ClockAdvance();
        ArmMarkIfDue();
        return;
    }
    if (RunningToTarget())
        TargetReached();
    const double wait = PageMillisUntil(next, now);
    GiveTurn(wait < HeldTurnMillis ? wait : HeldTurnMillis);
}

}  // namespace

// Called from pc_time.cpp as the PC goes on (resume, a step, a run to a target) and by a key the
// page hands over while the PC runs: each key pressed by hand that has no time yet gets the
// earliest the PC may take it, after every event already taken and no earlier than the page's
// clock, and goes onto the schedule as its make and break codes, as a key script's press does.
// The keys on the schedule after that time, a future of the run that the page had kept (a replay
// ahead of where it stands), are dropped: a key by hand starts a new one. (Keys of the same time,
// pressed just before it, stay.)
void HandKeysMayGo() {
    while (machine.handCount > 0 && !machine.ended) {
        const uint8_t code = machine.handKeys[machine.handHead];
        machine.handHead = static_cast<uint16_t>((machine.handHead + 1) % HandKeyCapacity);
        --machine.handCount;
        const uint64_t now = ClockCycles();
        uint64_t micros = FirstMicrosAfter(now);
        const uint64_t paced = MicrosAtCycle(PacedCycles(emscripten_get_now()));
        if (paced > micros)
            micros = paced;
        const uint64_t at = CycleAtMicros(micros);
        DropKeysAfter(at);
        ScheduleKey(at, code);
        ScheduleKey(at, static_cast<uint8_t>(code | BreakBit));
        JsKeyTimed(static_cast<double>(micros), code);
    }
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
    return port == Port::KeyboardData ? ControllerPort60() : 0xFF;
}

// The halt: the page has its turns until an interrupt has been taken.
void WaitForInterrupt() {
    HaltUntilInterrupt(HaltSleep);
}

// Called by the controller as a handler begins: a paced tick's lateness is measured from the
// moment it fell due by the page's clock.
void InterruptWillRun(Vector line) {
    if (line == Vector::Timer && machine.tickDuePage >= 0) {
        RecordLateness(emscripten_get_now() - machine.tickDuePage);
        machine.tickDuePage = -1;
    }
}

// The time of day at power on, from the seed, and the PC's time since, as on the virtual PC.
TimeOfDay GetTimeOfDay() {
    return ClockTimeOfDay();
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
    return MicrosAtCycle(ClockCycles());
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
// the clock at the seed's time of day (the page's, or the time of day now) with the BIOS tick count
// to match and the random source seeded as the virtual PC seeds it, and the timer started.
void BootPc(int argc, char** argv) {
    SetArguments(argc, argv);
    ResetVectors();
    const double seed = machine.seedGiven ? machine.seed : JsHundredthsSinceMidnight();
    PowerOnClock(TimeOfDayAtHundredths(static_cast<uint64_t>(seed)),
                 KeySchedule{EarliestKey, TakeEarliestKey});
    SeedRandom(static_cast<uint64_t>(seed));
    SetBiosTickCount(BiosTicksAtTimeOfDay(ClockTimeOfDay()));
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

// Before the program starts: the run's seed, hundredths of a second after midnight (taken within
// one day, as tasklab-trace --seed takes it), a whole number from 0 to 2^53. False for anything
// else, and the PC then takes the time of day at power on.
EMSCRIPTEN_KEEPALIVE bool tasklab_set_seed(double hundredths) {
    if (!(hundredths >= 0 && hundredths <= 9007199254740992.0) ||
        hundredths != std::floor(hundredths))
        return false;
    machine.seedGiven = true;
    machine.seed = hundredths;
    return true;
}

// Before the program starts: a key of the run's schedule, its press at micros of the PC's time
// (its make and its break codes then, as the trace tool's key script gives them), in the order
// given for keys of one time. False when it is not a whole number of microseconds or the schedule
// is full.
EMSCRIPTEN_KEEPALIVE bool tasklab_schedule_key(double micros, uint8_t code) {
    if (!(micros >= 0 && micros <= 9007199254740992.0) || micros != std::floor(micros) ||
        machine.scheduleCount + 2 > ScheduleCapacity)
        return false;
    const uint64_t at = CycleAtMicros(static_cast<uint64_t>(micros));
    ScheduleKey(at, static_cast<uint8_t>(code & ~BreakBit));
    ScheduleKey(at, static_cast<uint8_t>(code | BreakBit));
    return true;
}

// For the tests: the most ticks the timer catches up (CatchUpLimitTicks unless set), so that a tab
// frozen for seconds shows what one hidden for longer than 10 minutes does.
EMSCRIPTEN_KEEPALIVE void tasklab_set_catch_up_limit(uint32_t ticks) {
    machine.catchUpLimit = ticks;
}

// A byte from the keyboard pressed by hand, during the page's turn. A make code is a press: it
// gets its time at once while the PC runs, or when it goes on, and its make and break codes then
// reach the keyboard controller together. A break code is dropped (the press gave it); so are
// bytes beyond HandKeyCapacity waiting.
EMSCRIPTEN_KEEPALIVE void tasklab_key(uint8_t code) {
    if ((code & BreakBit) != 0 || machine.handCount == HandKeyCapacity)
        return;
    machine.handKeys[(machine.handHead + machine.handCount) % HandKeyCapacity] = code;
    ++machine.handCount;
    if (HandKeysFlow())
        HandKeysMayGo();
}

// The ticks' lateness record, for the benchmark: ticks taken, ticks let go, then the buckets.
EMSCRIPTEN_KEEPALIVE const TickRecord* tasklab_tick_record() {
    return &machine.ticks;
}
EMSCRIPTEN_KEEPALIVE uint32_t tasklab_lateness_step_micros() {
    return LatenessStepMicros;
}
EMSCRIPTEN_KEEPALIVE uint32_t tasklab_lateness_buckets() {
    return LatenessBuckets;
}

// The ticks raised since power on: the tick the PC stands at.
EMSCRIPTEN_KEEPALIVE double tasklab_ticks() {
    return static_cast<double>(ClockTicks());
}
}
