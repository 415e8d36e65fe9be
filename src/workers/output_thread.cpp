#include "workers/output_thread.h"

#include "base/checks.h"
#include "platform/platform.h"
#include "screen/layout.h"
#include "screen/screen.h"
#include "state/conditions.h"
#include "state/shared_state.h"
#include "state/trace.h"
#include "workers/prime_buffer.h"
#include "workers/worker_state.h"

namespace {

constexpr Text NumberEnd = " "_cp866;

void DrawLabel(ThreadState state) {
    WriteAt(StateLabel(state), AttrWhite, {.column = StateLabelColumn, .row = OutputLabelRow});
}

bool InClearedWindow(int16_t x, int16_t y) {
    return x >= OutputWindow.left && x <= OutputWindow.right && y >= OutputWindow.top &&
           y <= OutputWindow.bottom;
}

// Called by the output step when a page is full. The clear goes through the console, not through
// WriteAt, so it does not keep the moving symbol's saved cell; the saved cell is set here to what
// the clear left under the symbol, or the symbol's next step would put an old number back into the
// fresh page. The tick handler moves the symbol, so the clear and the fix-up are done with
// interrupts masked: a tick that comes meanwhile waits and finds the saved cell already blank.
void ClearPage() {
    InterruptsMasked guard;
    ConsoleTextBackground(Colour::Black);
    SetConsoleWindow(OutputWindow);
    ConsoleClear();
    TracePageClear();
    const int16_t x = shared.symbolX.load();
    const int16_t y = shared.symbolY.load();
    if (InClearedWindow(x, y)) {
        shared.savedAttr.store(CellAttr(x, y));
        shared.savedChar.store(CellChar(x, y));
    }
}

// Prints one number at the next place of the window: a number that would pass column 79 with its
// blank starts the next row, and a row past the page's last starts a new page.
void PrintNumber(const Text& digits) {
    if (CheckedAdd<int16_t>(CheckedAdd<int16_t>(digits.length, shared.outColumn), 1) >
        OutputLastColumnCounter) {
        shared.outColumn = OutputFirstColumnCounter;
        ++shared.outRow;
    }
    if (shared.outRow > OutputLastRow) {
        shared.outRow = OutputFirstRow;
        ClearPage();
    }
    WriteAt(Concat(digits, NumberEnd), AttrWhite,
            {CheckedAdd<int16_t>(shared.outColumn, OutputColumnOffset), shared.outRow});
    shared.outColumn += CheckedAdd<int16_t>(digits.length, 1);
}

}  // namespace

// Called by the dispatcher while the output slice lasts, and by shutdown's drain while numbers are
// left. The state is read once for the label and the stop test; every write of it is a
// compare-and-swap, so an F2 that lands between a read and the step's write wins.
void OutputStep() {
    const ThreadState state = shared.outputState.load();
    DrawLabel(state);
    if (state == ThreadState::Stopped)
        return;

    // With the lab's yield off the thread keeps its slice, waiting, and is called again at the
    // next interrupt. Shutdown's drain never finds the buffer empty.
    if (shared.bufferCount <= 0) {
        if (conditions.yield) {
            TraceGiveUp(SliceEnding::BufferEmpty);
            shared.sliceTicks.store(YieldMark);
        }
        DrawLabel(ChangeStateUnlessToggled(shared.outputState, state, ThreadState::Waiting));
        return;
    }

    // A waiting thread that finds a number becomes active: the label first, then the state, the
    // reverse of the search thread's order (both are the original program's). A key that came
    // while the label was drawn keeps its state, and its label is put back.
    if (shared.outputState.load() == ThreadState::Waiting) {
        DrawLabel(ThreadState::Active);
        if (!ChangedUnlessToggled(shared.outputState, ThreadState::Waiting, ThreadState::Active)) {
            DrawLabel(shared.outputState.load());
        }
    }

    const int32_t prime = OldestPrime();
    PrintNumber(NumberText(prime, 0));
    TracePrimePrinted(prime);
    DropOldest();
    ShowMeterAndPause();
}
