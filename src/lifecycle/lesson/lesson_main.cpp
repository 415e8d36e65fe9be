// The program as a lesson shows it: the same run as main.cpp's, traced from power on, and open to a
// viewer beside the screen. The entry point of the page's build (make web), on the browser PC:
// its mark for a step of the PC's time is the dispatcher's next slice.
//
// The viewer calls the extern "C" functions below between two of the processor's steps, on the
// processor's own thread, so what they read is whole: the trace's ring (as the recorder keeps it,
// read while recording goes on), the buffer's slots and the threads' states as the program keeps
// them, and the run so far as the trace tool writes it (trace.json, timeline.svg). They change
// nothing of the run; the files are made only when the viewer asks.

#include <cstdint>
#include <sstream>
#include <string>

#include "base/param.h"
#include "lifecycle/program.h"
#include "platform/browser/pc_time.h"
#include "platform/platform.h"
#include "state/shared_state.h"
#include "state/trace.h"
#include "tools/trace/trace_run.h"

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
};

LessonState lessonState;
std::string exported;  // the last file made for the viewer

// The step to the next slice: events up to markFrom have been looked at and held no slice's start.
uint64_t markFrom = 0;

void BeginSliceMark() {
    markFrom = TraceRecorded();
}

// Called on every platform operation of the step: cheap while nothing new has been recorded.
bool SliceGiven() {
    const uint64_t recorded = TraceRecorded();
    if (recorded - markFrom > TraceCapacity)
        markFrom = recorded - TraceCapacity;
    for (; markFrom < recorded; ++markFrom) {
        if (TraceEventNumbered(markFrom).kind == TraceKind::SliceStart) {
            markFrom = recorded;
            return true;
        }
    }
    return false;
}

// The run so far as the trace tool takes it: the events still in the ring, closed as at the end.
trace::Timeline RunSoFar() {
    trace::Run run;
    for (int16_t i = 1; i <= ParamCount(); ++i) {
        const Text arg = ParamStr(i);
        if (i > 1)
            run.arguments += ' ';
        run.arguments.append(reinterpret_cast<const char*>(arg.chars.data()), arg.length);
    }
    const uint64_t recorded = TraceRecorded();
    const uint64_t kept = recorded < TraceCapacity ? recorded : TraceCapacity;
    run.lost = recorded - kept;
    for (uint64_t n = recorded - kept; n < recorded; ++n)
        run.events.push_back(TraceEventNumbered(n));
    if (run.events.empty() || run.events.back().kind != TraceKind::RunEnd) {
        run.events.push_back(
            TraceEvent{MicrosSincePowerOn(), ReadTickCount(), TraceKind::RunEnd, 0, 0, 0});
    }
    trace::Timeline timeline = trace::BuildTimeline(run);
    timeline.browserPc = true;
    return timeline;
}

}  // namespace

int main(int argc, char** argv) {
    BootPc(argc, argv);
    bootTick = ReadTickCount();
    StartTrace();
    SetStepMark(StepMark{BeginSliceMark, SliceGiven});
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
    lessonState.ticksSinceBoot = trace::TicksBetween(bootTick, ReadTickCount());
    lessonState.searchState = static_cast<uint8_t>(shared.searchState.load());
    lessonState.outputState = static_cast<uint8_t>(shared.outputState.load());
    lessonState.sliceTicks = shared.sliceTicks.load();
    lessonState.sliceBase = shared.sliceBase;
    lessonState.searchExtra = shared.searchExtra.load();
    lessonState.outputExtra = shared.outputExtra.load();
    lessonState.exitRequested = shared.exitRequested.load() ? 1 : 0;
    return &lessonState;
}

// The run so far as trace.json (kind 0) or timeline.svg (kind 1), in UTF-8, its names and labels
// in Russian (russian set) or English; its length in bytes by tasklab_export_length. The text
// stays until the next call.
__attribute__((used)) const char* tasklab_export(int kind, bool russian) {
    const trace::Timeline timeline = RunSoFar();
    const trace::Language language = russian ? trace::Language::Russian : trace::Language::English;
    std::ostringstream out;
    if (kind == 0)
        trace::WriteTraceJson(timeline, out, language);
    else
        trace::WriteTimelineSvg(timeline, out, language);
    exported = out.str();
    return exported.c_str();
}
__attribute__((used)) uint32_t tasklab_export_length() {
    return static_cast<uint32_t>(exported.size());
}
}
