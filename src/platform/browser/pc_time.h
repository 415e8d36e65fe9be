// The browser PC's own time, and the page's control of it.
//
// Every tick the PC's timer raises and every time stamp it gives (MicrosSincePowerOn) is counted in
// the PC's time, milliseconds since power on. It runs at a rate the page chooses against the
// page's monotonic clock (1 is real time, 0.25 four times slower), stands still while the page
// holds it, and a held clock is moved on a tick at a time by steps. A slower clock makes the PC's
// timer slower, and with it everything the program counts in ticks: its clock on the screen, the
// slices, the pauses. The processor itself is not slowed; it is made to stand by browser_pc.cpp
// while the clock is held and no step is under way.
//
// Called by browser_pc.cpp, and by the page through the extern "C" functions of pc_time.cpp. All
// of it runs on the page's one thread.
#pragma once

// The clock starts at 0, now (the page's clock, in ms). Keeps the rate and whether it is held, so
// that a page that asked for them before power on gets them from the first instant.
void StartPcTime(double pageNow);

// The PC's time at the page's time pageNow; it never goes back.
double PcMillisAt(double pageNow);

// Page milliseconds until the PC's clock reaches pcMillis, 0 when it has; a held clock never
// reaches a later time, which gives a large number.
double PageMillisUntil(double pcMillis, double pageNow);

// ---- Steps: while the clock is held, one tick at a time ----

// Whether the processor may run: the clock runs, or a step is under way.
bool ProcessorReleased();

// Called when the processor is held: starts the next step the page asked for, if any, and
// returns whether one started. The held clock moves on to nextTickAt (when no tick is pending
// already, which is then the step's tick), so that tick falls due; the processor then runs until
// it waits for the following one.
bool BeginAskedStep(double nextTickAt, bool tickPending, double pageNow);

// The processor waits for the next tick: a step's tick is done. A step to a mark not yet come goes
// on with the next tick (true: the clock has moved on to nextTickAt); any other step ends.
bool StepTickDone(double nextTickAt, double pageNow);

// Ends the step under way: it has run as long as a step may (StepOverdue), or its mark has come
// (MarkCame). The processor stands again at its next platform operation that may give a turn.
void EndStep();

// A step to a mark runs tick after tick until the mark has come, looked at on every platform
// operation, at most MarkStepTicks ticks. The program's entry point supplies the mark: begin is
// called as the page asks for such a step, reached on every look.
struct StepMark {
    void (*begin)();
    bool (*reached)();
};
void SetStepMark(StepMark mark);
// True once, when the mark of the step under way has come.
bool MarkCame();
bool StepUnderway();
bool StepOverdue(double pageNow);
