// The browser PC's time against the page's clock: see pc_time.h.

#include "platform/browser/pc_time.h"

#include <emscripten.h>

#include <cmath>

#include "base/param.h"
#include "platform/catch_up.h"
#include "platform/pc_clock.h"

namespace {

// The rates the page may choose lie in this range; the page offers 1/20 to 2.
constexpr double SlowestRate = 0.01;
constexpr double FastestRate = 4.0;
// What PageMillisUntil gives for a time a paused clock never reaches: longer than any turn.
constexpr double NeverMillis = 1e9;
// A step to a mark that has not come within this many ticks ends there: the dispatcher gives a
// slice at least every 13 ticks and one step.
constexpr uint64_t MarkStepTicks = 40;
constexpr double MillisPerSecond = 1000.0;
// The timer's period in ms: 54.9254.
constexpr double TickMillis = static_cast<double>(CyclesPerTick) * MillisPerSecond / TimerInputHz;

struct PcTime {
    bool started = false;
    double rate = 1.0;  // PC ms per page ms while running
    // The page holds the PC: in the tick the clock stands in (ClockTicks(), which cannot move on
    // while the clock may go no further than that tick's end), or on the way to a target.
    bool paused = false;
    double anchorPage = 0;  // the page's time at the last change of rate, pause or target
    double anchorPc = 0;    // the paced PC time then, in ms

    bool toTarget = false;  // running as fast as the processor runs, to the end of targetTick
    uint64_t targetTick = 0;
    bool toMark = false;  // the target is a mark of the program's, looked for from markTick on
    uint64_t markTick = 0;
    uint32_t marks = 0;  // the how-manieth mark of markTick's
    bool markArmed = false;
    bool standing = false;  // the processor stands where the mark came
};

PcTime pcTime;
StepMark stepMark{nullptr, nullptr};

double ClockMillis() {
    return static_cast<double>(ClockCycles()) * MillisPerSecond / TimerInputHz;
}

double PacedMillis(double pageNow) {
    if (!pcTime.started || pcTime.paused)
        return pcTime.anchorPc;
    const double since = pageNow - pcTime.anchorPage;
    return pcTime.anchorPc + (since > 0 ? since : 0) * pcTime.rate;
}

uint64_t CyclesAtMillis(double millis) {
    return millis <= 0 ? 0
                       : static_cast<uint64_t>(std::floor(millis * TimerInputHz / MillisPerSecond));
}

uint64_t EndOfTick(uint64_t tick) {
    return (tick + 1) * CyclesPerTick - 1;
}

// The paced clock's reading now becomes its anchor: called before its rate or pause changes.
void Reanchor(double pageNow) {
    pcTime.anchorPc = PacedMillis(pageNow);
    pcTime.anchorPage = pageNow;
}

// The PC stands paused in the tick the clock is in, showing the tick's time or later.
void StandAtClock(double pageNow) {
    pcTime.toTarget = false;
    pcTime.toMark = false;
    pcTime.markArmed = false;
    pcTime.paused = true;
    const double tickStart = static_cast<double>(ClockTicks()) * TickMillis;
    if (pcTime.anchorPc < tickStart)
        pcTime.anchorPc = tickStart;
    pcTime.anchorPage = pageNow;
}

// A run to the end of tick, as fast as the processor runs; the keys that waited go first.
void RunToTick(uint64_t tick) {
    HandKeysMayGo();
    pcTime.paused = true;
    pcTime.standing = false;
    pcTime.toTarget = true;
    pcTime.targetTick = tick;
}

// A run to the end of tick that stands on the way at the marks-th mark of markTick's, when marks
// is above 0; the mark is looked for at once if markTick has come.
void RunToMark(uint64_t tick, uint64_t markTick, uint32_t marks) {
    RunToTick(tick);
    pcTime.toMark = marks > 0;
    pcTime.markTick = markTick;
    pcTime.marks = marks;
    pcTime.markArmed = false;
    ArmMarkIfDue();
}

}  // namespace

void StartPcTime(double pageNow) {
    pcTime.started = true;
    pcTime.anchorPage = pageNow;
    pcTime.anchorPc = 0;
}

uint64_t ClockLimitAt(double pageNow) {
    if (pcTime.toTarget)
        return EndOfTick(pcTime.targetTick);
    if (pcTime.paused)
        return EndOfTick(ClockTicks());
    return CyclesAtMillis(PacedMillis(pageNow));
}

double PageMillisUntil(uint64_t cycle, double pageNow) {
    if (cycle <= ClockLimitAt(pageNow) || pcTime.toTarget)
        return 0;
    if (pcTime.paused)
        return NeverMillis;
    const double left =
        static_cast<double>(cycle) * MillisPerSecond / TimerInputHz - PacedMillis(pageNow);
    return left > 0 ? left / pcTime.rate : 0;
}

double PcMillisShown(double pageNow) {
    const double paced = PacedMillis(pageNow);
    const double clockMillis = ClockMillis();
    return paced > clockMillis ? paced : clockMillis;
}

bool RunningToTarget() {
    return pcTime.toTarget;
}

void TargetReached() {
    StandAtClock(emscripten_get_now());
}

bool HandKeysFlow() {
    return !pcTime.paused && !pcTime.toTarget;
}

uint64_t PacedCycles(double pageNow) {
    return CyclesAtMillis(PacedMillis(pageNow));
}

uint64_t HoldBackBeyond(uint64_t limitTicks, double pageNow) {
    if (pcTime.paused || pcTime.toTarget)
        return 0;
    const uint64_t due = PacedCycles(pageNow) / CyclesPerTick;
    const uint64_t raised = ClockTicks();
    const uint64_t letGo = TicksLetGo(due > raised ? due - raised : 0, limitTicks);
    if (letGo > 0) {
        Reanchor(pageNow);
        pcTime.anchorPc -= static_cast<double>(letGo) * TickMillis;
    }
    return letGo;
}

double PageTimeAt(uint64_t cycle) {
    const double millis = static_cast<double>(cycle) * MillisPerSecond / TimerInputHz;
    return pcTime.anchorPage + (millis - pcTime.anchorPc) / pcTime.rate;
}

void SetStepMark(StepMark mark) {
    stepMark = mark;
}

void ArmMarkIfDue() {
    if (pcTime.toMark && !pcTime.markArmed && ClockTicks() >= pcTime.markTick &&
        stepMark.begin != nullptr) {
        pcTime.markArmed = true;
        stepMark.begin(pcTime.marks);
    }
}

bool MarkCame() {
    if (!pcTime.markArmed || stepMark.reached == nullptr || !stepMark.reached())
        return false;
    StandAtClock(emscripten_get_now());
    pcTime.standing = true;
    return true;
}

bool StandingAtMark() {
    return pcTime.standing;
}

// ---- What the page calls ----

extern "C" {

// The PC's rate against real time, 1 for real time; a rate outside what a PC could keep is
// refused (false).
EMSCRIPTEN_KEEPALIVE bool tasklab_set_rate(double rate) {
    if (!(rate >= SlowestRate && rate <= FastestRate))
        return false;
    Reanchor(emscripten_get_now());
    pcTime.rate = rate;
    return true;
}

// Pause: the clock stands in the tick it is in; the processor runs on to its next halt and stands
// there. A run to a target under way goes on and stands at it.
EMSCRIPTEN_KEEPALIVE void tasklab_pause() {
    if (pcTime.paused)
        return;
    const double now = emscripten_get_now();
    Reanchor(now);
    const double tickEnd = static_cast<double>(ClockTicks() + 1) * TickMillis;
    if (pcTime.anchorPc > tickEnd)
        pcTime.anchorPc = tickEnd;  // a processor catching up stands where it has come
    StandAtClock(now);
}

// Resume: the clock runs on at the rate from where it stood; the keys that waited are taken.
EMSCRIPTEN_KEEPALIVE void tasklab_resume() {
    const double now = emscripten_get_now();
    const double clockMillis = ClockMillis();
    if (pcTime.anchorPc < clockMillis)
        pcTime.anchorPc = clockMillis;
    pcTime.anchorPage = now;
    pcTime.paused = false;
    pcTime.toTarget = false;
    pcTime.toMark = false;
    pcTime.markArmed = false;
    pcTime.standing = false;
    HandKeysMayGo();
}

// One tick further while paused, one more after the target of a step under way; false when the
// PC is not paused.
EMSCRIPTEN_KEEPALIVE bool tasklab_step_tick() {
    if (!pcTime.paused)
        return false;
    if (pcTime.toTarget && !pcTime.toMark)
        ++pcTime.targetTick;
    else
        RunToTick(ClockTicks() + 1);
    return true;
}

// A step on to the program's next mark while paused (the lesson's: the dispatcher's next slice),
// at most MarkStepTicks ticks; false when the PC is not paused or the program has no mark.
EMSCRIPTEN_KEEPALIVE bool tasklab_step_to_mark() {
    if (!pcTime.paused || stepMark.begin == nullptr)
        return false;
    RunToMark(ClockTicks() + MarkStepTicks, ClockTicks(), 1);
    return true;
}

// Runs as fast as the processor runs to tick (the ticks since power on) and stands paused there,
// at the marks-th mark of that tick when marks is above 0 (at the tick's end if it has fewer);
// before power on too, where the run starts so. False for a tick already passed: going back is a
// new run from power on, which the page starts.
EMSCRIPTEN_KEEPALIVE bool tasklab_run_to(double tick, uint32_t marks) {
    if (!(tick >= 0) || tick > 1e15 || static_cast<uint64_t>(tick) < ClockTicks())
        return false;
    RunToMark(static_cast<uint64_t>(tick), static_cast<uint64_t>(tick), marks);
    return true;
}

// The PC's time the page shows, ms since power on.
EMSCRIPTEN_KEEPALIVE double tasklab_pc_millis() {
    return PcMillisShown(emscripten_get_now());
}

// The PC's own time, whole microseconds since power on, as its trace stamps events.
EMSCRIPTEN_KEEPALIVE double tasklab_pc_micros() {
    return static_cast<double>(MicrosAtCycle(ClockCycles()));
}

// Whether the PC stands where a mark of the program's came (a slice's start), not at a tick's end.
EMSCRIPTEN_KEEPALIVE bool tasklab_at_mark() {
    return pcTime.standing;
}

// Bit 0: paused; bit 1: a run to a target (a step) under way. The page's steps are done when this
// reads 1.
EMSCRIPTEN_KEEPALIVE unsigned tasklab_time_state() {
    return (pcTime.paused ? 1u : 0u) | (pcTime.toTarget ? 2u : 0u);
}
}
