// The browser PC's own time: see pc_time.h.

#include "platform/browser/pc_time.h"

#include <emscripten.h>

namespace {

// The rates the page may choose lie in this range; the page offers 1/20 to 2.
constexpr double SlowestRate = 0.01;
constexpr double FastestRate = 4.0;
// A step lets the processor run until it waits for the next tick, which in this program comes
// within a few milliseconds. A processor that never waits is held again after this long, so a
// step always ends.
constexpr double StepLongestMillis = 250.0;
// What PageMillisUntil gives for a time a held clock never reaches: longer than any turn.
constexpr double NeverMillis = 1e9;
// A step to a mark that has not come within this many ticks ends there: the dispatcher gives a
// slice at least every 13 ticks and one step.
constexpr unsigned MarkStepTicks = 40;

struct PcTime {
    bool started = false;
    double rate = 1.0;        // PC ms per page ms while running
    bool held = false;        // the page paused the PC
    double anchorPage = 0;    // the page's time at the last change of rate or hold
    double anchorPc = 0;      // the PC's time then
    unsigned stepsAsked = 0;  // steps asked for, not yet begun
    bool stepping = false;    // a step's tick is under way
    double stepBegunAt = 0;   // the page's time then
    bool markAsked = false;   // a step to the mark asked for, not yet begun
    bool toMark = false;      // the step under way goes on to the mark
    unsigned markTicks = 0;   // ticks the step to the mark has taken
};

PcTime pcTime;
StepMark stepMark{nullptr, nullptr};

// The clock moves on to the tick at nextTickAt, which falls due: a step's tick begins.
void BeginStepTick(double nextTickAt, bool tickPending, double pageNow) {
    if (!tickPending && nextTickAt > pcTime.anchorPc)
        pcTime.anchorPc = nextTickAt;
    pcTime.stepping = true;
    pcTime.stepBegunAt = pageNow;
}

// The clock's reading now becomes its anchor: called before its rate or hold changes.
void Reanchor(double pageNow) {
    pcTime.anchorPc = PcMillisAt(pageNow);
    pcTime.anchorPage = pageNow;
}

}  // namespace

void StartPcTime(double pageNow) {
    pcTime.started = true;
    pcTime.anchorPage = pageNow;
    pcTime.anchorPc = 0;
    // Held from power on: the processor runs start-up until it first waits for a tick, as at the
    // end of a step, so the paused page shows the program's screen.
    if (pcTime.held) {
        pcTime.stepping = true;
        pcTime.stepBegunAt = pageNow;
    }
}

double PcMillisAt(double pageNow) {
    if (!pcTime.started || pcTime.held)
        return pcTime.anchorPc;
    const double since = pageNow - pcTime.anchorPage;
    return pcTime.anchorPc + (since > 0 ? since : 0) * pcTime.rate;
}

double PageMillisUntil(double pcMillis, double pageNow) {
    const double left = pcMillis - PcMillisAt(pageNow);
    if (left <= 0)
        return 0;
    return pcTime.held ? NeverMillis : left / pcTime.rate;
}

bool ProcessorReleased() {
    return !pcTime.held || pcTime.stepping;
}

bool BeginAskedStep(double nextTickAt, bool tickPending, double pageNow) {
    if (!pcTime.held || pcTime.stepping)
        return false;
    if (pcTime.stepsAsked > 0) {
        --pcTime.stepsAsked;
        BeginStepTick(nextTickAt, tickPending, pageNow);
        return true;
    }
    if (!pcTime.markAsked)
        return false;
    // The mark may come before the next tick: the clock stays, and moves on only when the
    // processor waits for a tick.
    pcTime.markAsked = false;
    pcTime.toMark = true;
    pcTime.markTicks = 0;
    pcTime.stepping = true;
    pcTime.stepBegunAt = pageNow;
    return true;
}

bool StepTickDone(double nextTickAt, double pageNow) {
    if (pcTime.toMark && pcTime.markTicks < MarkStepTicks) {
        ++pcTime.markTicks;
        BeginStepTick(nextTickAt, false, pageNow);
        return true;
    }
    EndStep();
    return false;
}

void EndStep() {
    pcTime.stepping = false;
    pcTime.toMark = false;
}

void SetStepMark(StepMark mark) {
    stepMark = mark;
}

bool MarkCame() {
    if (!pcTime.toMark || stepMark.reached == nullptr || !stepMark.reached())
        return false;
    EndStep();
    return true;
}

bool StepUnderway() {
    return pcTime.stepping;
}

bool StepOverdue(double pageNow) {
    return pcTime.stepping && pageNow - pcTime.stepBegunAt > StepLongestMillis;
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

// Pause: the clock stands, and the processor stands at its next platform operation.
EMSCRIPTEN_KEEPALIVE void tasklab_pause() {
    Reanchor(emscripten_get_now());
    pcTime.held = true;
}

// Resume: the clock runs on from where it stood; steps asked for and not begun are dropped.
EMSCRIPTEN_KEEPALIVE void tasklab_resume() {
    Reanchor(emscripten_get_now());
    pcTime.held = false;
    pcTime.stepping = false;
    pcTime.stepsAsked = 0;
    pcTime.markAsked = false;
    pcTime.toMark = false;
}

// One more tick to step while paused; false when the PC is not paused.
EMSCRIPTEN_KEEPALIVE bool tasklab_step_tick() {
    if (!pcTime.held)
        return false;
    ++pcTime.stepsAsked;
    return true;
}

// A step on to the program's mark while paused (the lesson's: the dispatcher's next slice); false
// when the PC is not paused or the program has no mark.
EMSCRIPTEN_KEEPALIVE bool tasklab_step_to_mark() {
    if (!pcTime.held || stepMark.begin == nullptr)
        return false;
    stepMark.begin();
    pcTime.markAsked = true;
    return true;
}

// The PC's time, ms since power on.
EMSCRIPTEN_KEEPALIVE double tasklab_pc_millis() {
    return PcMillisAt(emscripten_get_now());
}

// Bit 0: paused; bit 1: a step under way; the steps asked for and not begun (a step to the mark
// counting one) from bit 2 on. The page's steps are done when this reads 1.
EMSCRIPTEN_KEEPALIVE unsigned tasklab_time_state() {
    const unsigned asked = pcTime.stepsAsked + (pcTime.markAsked ? 1u : 0u);
    return (pcTime.held ? 1u : 0u) | (pcTime.stepping ? 2u : 0u) | asked << 2;
}
}
