#include "platform/virtual/virtual_pc.h"

#include <atomic>
#include <map>
#include <stdexcept>
#include <string>

#include "platform/interrupt_controller.h"
#include "platform/pc_clock.h"
#include "platform/platform_internal.h"

namespace {

struct Machine {
    std::vector<std::string> argumentStorage;
    std::vector<char*> argv;
    uint64_t timeLimit = 0;
    // The runaway guard (vpc::Runaway): its two limits, and the steps it still lets pass before
    // virtual time does (runawaySteps again wherever this machine moves time on, TimeWillMoveTo).
    uint64_t runawayCycles = 0;
    uint64_t runawaySteps = 0;
    uint64_t stepsLeftWithoutTime = 0;
    // The keys to come, any number; the clock (pc_clock.h) takes them as they fall due.
    std::multimap<uint64_t, uint8_t> scheduledKeys;

    uint64_t operations = 0;
    std::function<void(uint64_t)> hook;
    bool inHook = false;
    uint64_t tickEvery = 0;
    bool hooked = false;  // a hook or a tick every n-th operation is set (NoteHooks)
    bool sharedAccessOperations = false;

    bool vectorsGivenBack = false;
    std::string report;
};

Machine machine;
// Video memory: byte atomics, as on every PC. This machine runs the system, its interrupts and
// the test that reads the screen on one flow, so no access crosses a thread and relaxed order is
// enough; a sequentially consistent store is a locked exchange on x86, some twenty cycles for
// every cell the system writes.
std::atomic<uint8_t> video[VideoMemoryBytes];

// An offset's byte of video memory; an offset past its end wraps round. The system writes only
// within it, so the division is left to the rare offset that needs it.
std::atomic<uint8_t>& VideoByte(uint16_t offset) {
    return video[offset < VideoMemoryBytes ? offset : offset % VideoMemoryBytes];
}

bool EarliestKey(uint64_t& at) {
    if (machine.scheduledKeys.empty())
        return false;
    at = machine.scheduledKeys.begin()->first;
    return true;
}

uint8_t TakeEarliestKey() {
    const uint8_t code = machine.scheduledKeys.begin()->second;
    machine.scheduledKeys.erase(machine.scheduledKeys.begin());
    return code;
}

// Virtual time in whole seconds, for the guard's messages.
std::string SecondsText(uint64_t cycles) {
    return std::to_string(cycles / vpc::CyclesPerSecond) + " s";
}

// Called wherever virtual time is about to run on to at: the guard's limit, which a test cannot
// take away.
void CheckRunawayTime(uint64_t at) {
    if (at > machine.runawayCycles) {
        throw vpc::Runaway("virtual PC: runaway: virtual time would pass " +
                           SecondsText(machine.runawayCycles) +
                           ", the most a run on this machine may take (PowerOnSettings)");
    }
}

// The test's own limit first, then the guard's.
void CheckTimeLimit(uint64_t at) {
    if (machine.timeLimit != 0 && at > machine.timeLimit)
        throw vpc::TimeLimitReached("virtual PC: virtual time would pass " +
                                    SecondsText(machine.timeLimit) +
                                    ", the limit the run set (SetTimeLimit)");
    CheckRunawayTime(at);
}

// The guard's step limit passed: out of line, so that the count itself stays a few instructions
// (it runs at every platform operation and every shared-state access).
[[noreturn]] [[gnu::noinline]] [[gnu::cold]] void StepsWithoutTimeRunaway() {
    throw vpc::Runaway("virtual PC: runaway: " + std::to_string(machine.runawaySteps) +
                       " platform operations and shared-state accesses without virtual time "
                       "passing at " +
                       SecondsText(ClockCycles()) + ": a loop that never waits");
}

// Called at every platform operation and every access to the shared state, counted as operations
// or not: the system never goes on that long without virtual time passing, unless it is caught in
// a loop that does not wait at all.
inline void CountStepWithoutTime() {
    if (machine.stepsLeftWithoutTime == 0)
        StepsWithoutTimeRunaway();
    --machine.stepsLeftWithoutTime;
}

// Called just before each of this machine's moves of virtual time towards at (the clock is moved
// nowhere else, and never back): when time passes, the guard counts its steps again from the
// next one. Before the move, not after, since the clock's step takes the interrupt it raises at
// once when interrupts are unmasked, and the handler's steps are already the first ones after
// time passed. No step lies between this and the move.
void TimeWillMoveTo(uint64_t at) {
    if (at > ClockCycles())
        machine.stepsLeftWithoutTime = machine.runawaySteps;
}

// Lets time run to the next event (a tick or a scheduled key) and raises it, within the limit.
void AdvanceToNextEvent() {
    const uint64_t at = ClockNextEventAt();
    CheckTimeLimit(at);
    TimeWillMoveTo(at);
    ClockAdvance();
}

// Called wherever a test sets or clears a hook or the tick every n-th operation, so that an
// operation tells by one flag whether there is anything to run.
void NoteHooks() {
    machine.hooked = machine.tickEvery != 0 || static_cast<bool>(machine.hook);
}

// What a test set to happen at an operation: the tick every n-th one, then its hook. Called by
// Operation, only when the test has set either and no hook is running already.
[[gnu::noinline]] void RunOperationHooks(uint64_t index) {
    machine.inHook = true;
    struct Leave {
        ~Leave() { machine.inHook = false; }
    } leave;
    if (machine.tickEvery != 0 && index % machine.tickEvery == machine.tickEvery - 1)
        vpc::Tick();
    if (machine.hook)
        machine.hook(index);
}

// Every platform operation passes here, so a test can interrupt between any two of them. The
// hooks are out of line: a run without them (the soak, the trace tool, the benchmark, most tests)
// passes here millions of times a virtual hour.
inline void Operation() {
    CountStepWithoutTime();
    const uint64_t index = machine.operations++;
    if (machine.inHook || !machine.hooked)
        return;
    RunOperationHooks(index);
}

uint16_t CellOffset(int16_t x, int16_t y) {
    if (x < 1 || x > ScreenColumns || y < 1 || y > ScreenRows) {
        throw std::out_of_range("cell outside the screen");
    }
    return static_cast<uint16_t>((y - 1) * RowBytes + (x - 1) * CellBytes);
}

}  // namespace

// ---- The platform interface ----

uint8_t PeekVideo(uint16_t offset) {
    Operation();
    return VideoByte(offset).load(std::memory_order_relaxed);
}

void PokeVideo(uint16_t offset, uint8_t value) {
    Operation();
    VideoByte(offset).store(value, std::memory_order_relaxed);
}

// Every access to the shared state's crossing fields passes here first.
void SharedAccessPoint() {
    if (machine.sharedAccessOperations)
        Operation();
    else
        CountStepWithoutTime();
}

void SetCursorType(uint16_t shape) {
    Operation();
    SetCursorShapeState(shape);
}

uint8_t ReadPort(Port port) {
    Operation();
    return port == Port::KeyboardData ? ControllerPort60() : 0xFF;
}

// The halt: virtual time runs to the next event, again and again, until an interrupt is taken.
void WaitForInterrupt() {
    // A next tick is always pending, so each call has an event to go to; a halt that nothing ends
    // is broken off by the time limit, if one is set.
    HaltUntilInterrupt(AdvanceToNextEvent);
}

// The virtual PC enters a handler with nothing more to do than the controller.
void InterruptWillRun(Vector) {}

TimeOfDay GetTimeOfDay() {
    return ClockTimeOfDay();
}

// Virtual time, whole microseconds; no operation, so a trace that reads it leaves the run alone.
uint64_t MicrosSincePowerOn() {
    return MicrosAtCycle(ClockCycles());
}

void EndProcess(uint8_t exitCode) {
    RunProcessEnd();
    throw vpc::ProcessEnded{exitCode};
}

void EndWithRunError(uint8_t code, const Text& report) {
    // Both records stay in machine after the throw, for the test to read until the next PowerOn.
    machine.vectorsGivenBack = GiveBackVectors();
    machine.report = vpc::Utf8(report);
    ConsoleWriteLine(report);
    RunProcessEnd();
    throw vpc::ProcessEnded{code};
}

void ConsoleWillDraw() {
    Operation();
}

// The virtual PC has no display to wake: tests read video memory and the cursor themselves.
void ConsoleCursorChanged() {}

bool ConsoleTextToHost(const Text&, bool) {
    Operation();
    return false;
}

void BootPc(int argc, char** argv) {
    SetArguments(argc, argv);
    ResetVectors();
    SetBiosTickCount(BiosTicksAtTimeOfDay(ClockTimeOfDay()));
}

// ---- What tests use ----

namespace vpc {

void PowerOn(const PowerOnSettings& settings) {
    machine = Machine{};
    machine.runawayCycles = settings.runawayVirtualSeconds * CyclesPerSecond;
    machine.runawaySteps = settings.runawayStepsWithoutTime;
    machine.stepsLeftWithoutTime = machine.runawaySteps;
    ResetInterruptController();
    PowerOnClock(settings.timeOfDay, KeySchedule{EarliestKey, TakeEarliestKey});
    machine.argumentStorage.push_back("tasklab");
    for (const std::string& a : settings.arguments)
        machine.argumentStorage.push_back(a);
    for (std::string& a : machine.argumentStorage)
        machine.argv.push_back(a.data());
    machine.argv.push_back(nullptr);
    for (uint16_t i = 0; i < VideoMemoryBytes; i += CellBytes) {
        video[i].store(settings.screenCharacter);
        video[i + 1].store(settings.screenAttribute);
    }
    const uint16_t under = CellOffset(settings.cursorX, settings.cursorY);
    ResetConsole(video[under + 1].load(), settings.cursorX, settings.cursorY);
    SeedRandom(settings.seed);
    ResetPauseCarry();
    BootPc(static_cast<int>(machine.argumentStorage.size()), machine.argv.data());
}

uint64_t Now() {
    return ClockCycles();
}
uint64_t TicksSincePowerOn() {
    return ClockTicks();
}

void Tick() {
    CheckTimeLimit(ClockNextTickAt());
    TimeWillMoveTo(ClockNextTickAt());
    ClockTickNow();
}

void Ticks(int count) {
    for (int i = 0; i < count; ++i)
        Tick();
}

void RunFor(uint64_t cycles) {
    const uint64_t end = ClockCycles() + cycles;
    while (ClockNextEventAt() <= end)
        AdvanceToNextEvent();
    CheckRunawayTime(end);
    TimeWillMoveTo(end);
    ClockMoveTo(end);
}

void Key(uint8_t scanCode) {
    ControllerTakes(scanCode);
}

void ScheduleKey(uint64_t atCycle, uint8_t scanCode) {
    // Bytes scheduled for the same cycle keep the order in which they were added.
    machine.scheduledKeys.emplace(atCycle, scanCode);
}

void SetTimeLimit(uint64_t atCycle) {
    machine.timeLimit = atCycle;
}
bool InterruptsEnabled() {
    return InterruptsUnmasked();
}

uint64_t OperationCount() {
    return machine.operations;
}
void OnOperation(std::function<void(uint64_t)> hook) {
    machine.hook = std::move(hook);
    NoteHooks();
}
void TickEveryOperations(uint64_t n) {
    machine.tickEvery = n;
    NoteHooks();
}
void OperationsAtSharedAccesses(bool on) {
    machine.sharedAccessOperations = on;
}

uint8_t CharAt(int16_t x, int16_t y) {
    return video[CellOffset(x, y)].load();
}
uint8_t AttrAt(int16_t x, int16_t y) {
    return video[CellOffset(x, y) + 1].load();
}

std::string RowText(int16_t y, int16_t x1, int16_t x2) {
    Text cells;
    // A column or row off the screen throws from CellOffset; x1 beyond x2 gives an empty string.
    for (int16_t x = x1; x <= x2; ++x)
        cells.chars[cells.length++] = CharAt(x, y);
    return Utf8(cells);
}

uint16_t CursorShapeNow() {
    return CursorShape();
}
int16_t CursorX() {
    return ConsoleCursorX();
}
int16_t CursorY() {
    return ConsoleCursorY();
}
uint32_t BiosTicks() {
    return BiosTickCount();
}
void SetBiosTicks(uint32_t ticks) {
    SetBiosTickCount(ticks);
}
bool VectorsGivenBack() {
    return machine.vectorsGivenBack;
}
std::string RunErrorReportText() {
    return machine.report;
}

std::string Utf8(const Text& text) {
    std::string out;
    for (size_t i = 0; i < text.length; ++i) {
        char utf8[4];
        out.append(utf8, static_cast<size_t>(Cp866ToUtf8(text.chars[i], utf8)));
    }
    return out;
}

}  // namespace vpc
