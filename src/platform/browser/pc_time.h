// The browser PC's time against the page's clock, and the page's control of it.
//
// The PC's time itself is the clock of platform/pc_clock.h, the virtual PC's: it moves only in the
// processor's halts, from one event (a tick, a key) to the next, and stands while the processor
// computes, so a run is fixed by its command line, its seed and its keys with their times. This
// says how far the clock may move at a moment of the page's time:
// - running, as far as the page's clock has come at the rate the page chose (1 is real time, 0.25
//   four times slower): each event waits until then, and a processor that was kept from running
//   (a hidden tab) finds them all come and takes them in turn, as fast as it runs;
// - paused, to the end of the tick it stands in: the processor runs on to its next halt, which
//   costs no PC time, and stands there;
// - running to a target (a step, a tick asked for, a replay from power on), to the end of the
//   target's tick, as fast as the processor runs, and then it stands paused; a target may also be
//   a mark of the program's (the lesson's: the dispatcher's next slice), where the processor stands
//   at once, between two of its operations.
// A tick N the PC stands at is always the same moment of the run: every event before tick N + 1
// taken, and the processor halted waiting for the next (or at the mark).
//
// Called by browser_pc.cpp, and by the page through the extern "C" functions of pc_time.cpp. All
// of it runs on the page's one thread.
#pragma once

#include <cstdint>

// The pacing starts at PC time 0 at the page's time pageNow (ms). Keeps the rate and whether the
// page holds the PC, so that a page that asked for them before power on gets them from the first
// instant.
void StartPcTime(double pageNow);

// The latest cycle the clock may move to at the page's time pageNow.
uint64_t ClockLimitAt(double pageNow);

// Page milliseconds until the clock may move to cycle, 0 when it may now; while paused, a time
// longer than any turn.
double PageMillisUntil(uint64_t cycle, double pageNow);

// The PC's time the page shows, ms since power on: the paced clock, never behind the clock itself.
double PcMillisShown(double pageNow);

// While the PC runs to a target, no event waits for the page's clock.
bool RunningToTarget();
// Called by the halt when the next event lies beyond the limit: a run to a target has come to its
// tick, and the PC stands paused there.
void TargetReached();

// Whether keys pressed by hand are taken now: not while the PC is paused or runs to a target,
// where they wait, in the order pressed, until it goes on.
bool HandKeysFlow();
// The PC's time in cycles at which a key pressed now comes at the earliest (the paced clock's).
uint64_t PacedCycles(double pageNow);
// Supplied by browser_pc.cpp, called here as the PC goes on: the keys pressed by hand that waited
// are given their times now, in the order pressed.
void HandKeysMayGo();

// The paced clock ahead of the clock by more than limitTicks: the pacing is held back to that,
// and the ticks let go are returned (catch_up.h).
uint64_t HoldBackBeyond(uint64_t limitTicks, double pageNow);

// When a tick at cycle fell due by the page's clock: for the lateness of its handler.
double PageTimeAt(uint64_t cycle);

// ---- A mark of the program's ----

// The program's entry point supplies the mark: begin(slices) is called as the page asks for a run
// to it, reached on every platform operation of the run once begun, true once the mark has come.
struct StepMark {
    void (*begin)(uint32_t marks);
    bool (*reached)();
};
void SetStepMark(StepMark mark);
// Called by the halt after each event: a run to the mark of a later tick begins to look for it
// once its tick has come.
void ArmMarkIfDue();
// True once, when the mark of a run to it has come: the PC then stands paused right there.
bool MarkCame();
// The processor stands where the mark came, until the page goes on.
bool StandingAtMark();
