// The program as a lesson shows it: the same run as main.cpp's, traced from power on, and open to a
// viewer beside the screen. The entry point of the page's build (make web), on the browser PC:
// its mark for a step of the PC's time is the dispatcher's next slice (or the how-manieth of a
// tick).
//
// The viewer calls the extern "C" functions below between two of the processor's steps, on the
// processor's own thread, so what they read is whole: the trace's ring (as the recorder keeps it,
// read while recording goes on), and the buffer's slots and the threads' states as the program
// keeps them. They change nothing of the run. The files of the run so far are made from the ring's
// events by lesson_export.cpp, a module of its own.

#include <cstdint>

#include "base/param.h"
#include "lifecycle/lesson/page_conditions.h"
#include "lifecycle/program.h"
#include "platform/browser/pc_time.h"
#include "platform/platform.h"
#include "state/conditions.h"
#include "state/shared_state.h"
#include "state/trace.h"

namespace {

// The BIOS tick count at power on, from which the viewer counts the run's ticks.
uint32_t bootTick = 0;

// What the viewer reads of the program's state at one moment, filled by tasklab_lesson_state.
struct LessonState {
    int32_t buffer[BufferCapacity];  // slots 1 to 15, oldest first; count of them in use
    int32_t bufferCount;
    uint32_t ticksSinceBoot;  // timer ticks the BIOS has counted since power on
    uint8_t searchState;      // ThreadState
    uint8_t outputState;
    uint16_t sliceTicks;  // ticks of the slice under way (YieldMark once given up)
    uint16_t sliceBase;
    int16_t searchExtra;
    int16_t outputExtra;
    uint8_t exitRequested;
    uint8_t pad;
    int16_t bufferSize;  // the run's conditions (the lab's): slots in use
};

LessonState lessonState;

// A run to a slice's start: events up to markFrom have been looked at, and slicesLeft more slices
// are to begin.
uint64_t markFrom = 0;
uint32_t slicesLeft = 0;

void BeginSliceMark(uint32_t slices) {
    markFrom = TraceRecorded();
    slicesLeft = slices;
}

// Called on every platform operation of the run: cheap while nothing new has been recorded.
bool SliceGiven() {
    const uint64_t recorded = TraceRecorded();
    if (recorded - markFrom > TraceCapacity)
        markFrom = recorded - TraceCapacity;
    while (markFrom < recorded) {
        if (TraceEventNumbered(markFrom++).kind == TraceKind::SliceStart && --slicesLeft == 0)
            return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    BootPc(argc, argv);
    bootTick = ReadTickCount();
    StartTrace();
    SetStepMark(StepMark{BeginSliceMark, SliceGiven});
    // A run to a slice of tick 0 the page asked for before power on looks from the first one on.
    ArmMarkIfDue();
    RunProgram();
}

extern "C" {

// The trace's ring: TraceCapacity events of 24 bytes (micros u64, BIOS tick u32, kind, who, how,
// value i32), event n at n % capacity; events recorded so far (below 2^53, exact in a double).
__attribute__((used)) const TraceEvent* tasklab_trace_ring() {
    return &TraceEventNumbered(0);
}
__attribute__((used)) uint32_t tasklab_trace_capacity() {
    return TraceCapacity;
}
__attribute__((used)) double tasklab_trace_recorded() {
    return static_cast<double>(TraceRecorded());
}
__attribute__((used)) uint32_t tasklab_boot_tick() {
    return bootTick;
}

// The program's state now, into a record the viewer reads (see LessonState).
__attribute__((used)) const LessonState* tasklab_lesson_state() {
    for (int i = 0; i < BufferCapacity; ++i)
        lessonState.buffer[i] = i < shared.bufferCount ? shared.buffer[i] : 0;
    lessonState.bufferCount = shared.bufferCount;
    lessonState.ticksSinceBoot = (ReadTickCount() + TicksPerDay - bootTick) % TicksPerDay;
    lessonState.searchState = static_cast<uint8_t>(shared.searchState.load());
    lessonState.outputState = static_cast<uint8_t>(shared.outputState.load());
    lessonState.sliceTicks = shared.sliceTicks.load();
    lessonState.sliceBase = shared.sliceBase;
    lessonState.searchExtra = shared.searchExtra.load();
    lessonState.outputExtra = shared.outputExtra.load();
    lessonState.exitRequested = shared.exitRequested.load() ? 1 : 0;
    lessonState.bufferSize = conditions.bufferSize;
    return &lessonState;
}

// The lab's conditions of the run: called by the page before the program's first instruction, and
// only then. 1 when they lie within the lab's limits and are now the run's; 0 and nothing changed
// otherwise.
__attribute__((used)) int tasklab_set_conditions(int bufferSize, int minSliceBase, int maxSliceBase,
                                                 int roundRobin, int yield) {
    return ConditionsFromPage(bufferSize, minSliceBase, maxSliceBase, roundRobin, yield, conditions)
               ? 1
               : 0;
}

// The BIOS tick count now, for the end of the run so far.
__attribute__((used)) uint32_t tasklab_bios_tick() {
    return ReadTickCount();
}
}
