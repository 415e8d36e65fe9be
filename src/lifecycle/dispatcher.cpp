#include "lifecycle/dispatcher.h"

#include "base/checks.h"
#include "platform/platform.h"
#include "screen/layout.h"
#include "screen/screen.h"
#include "state/conditions.h"
#include "state/shared_state.h"
#include "state/trace.h"
#include "workers/output_thread.h"
#include "workers/search_thread.h"

namespace {

struct WorkerEntry {
    int16_t row;                   // the row of its labels
    SharedAtomic<int16_t>* extra;  // ticks added to each of its slices
    SharedAtomic<ThreadState>* state;
    void (*step)();
};

const WorkerEntry& Entry(Worker worker) {
    static const WorkerEntry entries[] = {
        {SearchLabelRow, &shared.searchExtra, &shared.searchState, SearchStep},
        {OutputLabelRow, &shared.outputExtra, &shared.outputState, OutputStep},
    };
    return entries[static_cast<uint8_t>(worker)];
}

// The trace names the threads by the same draw.
static_assert(static_cast<uint8_t>(Worker::Search) == static_cast<uint8_t>(TraceThread::Search) &&
              static_cast<uint8_t>(Worker::Output) == static_cast<uint8_t>(TraceThread::Output));

}  // namespace

int32_t SliceLength(Worker worker) {
    return CheckedAdd<int32_t>(shared.sliceBase, Entry(worker).extra->load());
}

// Called by DispatchSlice and by tests. A step under way always finishes: the slice ends only
// between two steps, when the tick handler has counted its length or a worker wrote YieldMark.
void RunSlice(Worker worker) {
    const WorkerEntry& entry = Entry(worker);
    const auto thread = static_cast<TraceThread>(worker);
    int32_t length = SliceLength(worker);
    TraceSliceStart(thread, length);
    WriteAt(Concat("T "_cp866, NumberText(length, 3)), AttrYellow,
            {.column = SliceLabelColumn, .row = entry.row});
    // The length is worked out again before every step, so a slice key acts on this very slice.
    // The count last read tells the trace whether the worker gave the slice up.
    uint16_t counted = 0;
    for (;;) {
        counted = shared.sliceTicks.load();
        length = SliceLength(worker);
        if (int32_t{counted} >= length)
            break;
        entry.step();
        // A stopped worker only shows its label and returns. Calling it again at once would burn
        // the processor for the rest of the slice, so the processor halts until the next interrupt:
        // a tick ends the slice in time, and a key that restarts the worker acts at once. So does
        // a worker that cannot go on and keeps its slice (the lab's yield off): it polls once an
        // interrupt, and nothing but the other worker, which does not run, could let it go on. A
        // step that paused through the slice's last tick has already used the slice up, and a halt
        // then would run it a tick long, so the count is looked at first; a tick that comes
        // between the look and the halt ends the halt at once.
        const ThreadState now = entry.state->load();
        if ((now == ThreadState::Stopped || (!conditions.yield && now == ThreadState::Waiting)) &&
            int32_t{shared.sliceTicks.load()} < SliceLength(worker))
            WaitForInterrupt();
    }
    const ThreadState state = entry.state->load();
    if (state == ThreadState::Active) {
        WriteAt("Время вышло   "_cp866, AttrWhite, {.column = StateLabelColumn, .row = entry.row});
    }
    const bool gaveUp = counted == YieldMark;
    TraceSliceEnd(thread, gaveUp, state == ThreadState::Stopped,
                  !conditions.yield && !gaveUp && state == ThreadState::Waiting, length);
}

// The base length is drawn from the run's range (the original's 1 to 3 ticks). Both draws are
// made whatever the policy, so that under round-robin a seed gives the same lengths as under the
// original's draw and only the order of the threads differs.
void DispatchSlice() {
    const auto span = static_cast<uint16_t>(conditions.maxSliceBase - conditions.minSliceBase + 1);
    shared.sliceBase = static_cast<uint16_t>(conditions.minSliceBase + Random(span));
    shared.sliceTicks.store(0);
    Worker worker = Random(2) == 0 ? Worker::Search : Worker::Output;
    if (conditions.policy == SlicePolicy::RoundRobin) {
        worker = shared.outputNext ? Worker::Output : Worker::Search;
        shared.outputNext = !shared.outputNext;
    }
    RunSlice(worker);
}

void Dispatcher() {
    for (;;) {
        if (shared.exitRequested.load())
            Shutdown();
        DispatchSlice();
    }
}

// Called by the dispatcher once Esc has been pressed. After the vectors are back the main flow is
// the only flow; the drain's pauses count the ticks that the previous timer handler keeps.
void Shutdown() {
    SetVector(Vector::Timer, shared.oldTickHandler);
    SetVector(Vector::Keyboard, shared.oldKeyHandler);
    shared.outputState.store(ThreadState::Active);
    TraceDrain(true);
    while (shared.bufferCount > 0)
        OutputStep();
    TraceDrain(false);
    ConsoleWindow(1, 1, ScreenColumns, ScreenRows);
    ConsoleTextBackground(Colour::Black);
    ConsoleClear();
    SetCursorShape(CursorUnderline);
    EndProcess(0);
}
