#include "screen/screen.h"

#include "base/checks.h"
#include "platform/platform.h"
#include "state/shared_state.h"

namespace {

// Byte offset of cell (x, y); a cell off the screen is a range error.
TASKLAB_CHECK uint16_t CellOffset(int16_t x, int16_t y) {
    CheckRange<int16_t>(x, 1, ScreenColumns);
    CheckRange<int16_t>(y, 1, ScreenRows);
    return static_cast<uint16_t>((y - 1) * RowBytes + (x - 1) * CellBytes);
}

bool IsSymbolCell(int16_t x, int16_t y) {
    return x == shared.symbolX.load() && y == shared.symbolY.load();
}

// One cell of a writer that keeps the symbol's saved cell current; called with interrupts
// masked. A tick comes at any instruction where they are not, and the symbol's step puts its
// saved cell back, moves and saves its new cell: a step between the test of the cell against the
// symbol's place and the writes would put the writer's character into the saved cell of a cell it
// never wrote (which the next step leaves there), or save what the cell held before the write.
// Masking them across the test and the writes is the PC's own way of making the two one.
void WriteCellKeepingSymbol(uint16_t at, int16_t x, int16_t y, uint8_t ch, uint8_t attr) {
    if (IsSymbolCell(x, y)) {
        shared.savedAttr.store(attr);
        shared.savedChar.store(ch);
    }
    PokeVideo(static_cast<uint16_t>(at + 1), attr);
    PokeVideo(at, ch);
}

}  // namespace

uint8_t CellChar(int16_t x, int16_t y) {
    return PeekVideo(CellOffset(x, y));
}

uint8_t CellAttr(int16_t x, int16_t y) {
    return PeekVideo(static_cast<uint16_t>(CellOffset(x, y) + 1));
}

void PutCell(int16_t x, int16_t y, uint8_t ch, uint8_t attr) {
    const uint16_t at = CellOffset(x, y);
    PokeVideo(static_cast<uint16_t>(at + 1), attr);
    PokeVideo(at, ch);
}

// Called by the running line's step, inside the tick handler, where interrupts are masked.
void PutCellOverSymbol(int16_t x, int16_t y, uint8_t ch, uint8_t attr) {
    WriteCellKeepingSymbol(CellOffset(x, y), x, y, ch, attr);
}

// Called by every flow: start-up, the dispatcher and the workers, the clock in the tick handler
// and the indicators in the key handler. The caller's text is copied, so the caller's storage may
// change meanwhile. Interrupts are masked across the whole text rather than cell by cell: one
// mask a call, and a tick waits at most the few microseconds that 80 cells take.
void WriteAt(const Text& text, uint8_t attribute, CellPosition at) {
    const Text copy = text;
    int16_t x = at.column;
    const int16_t y = at.row;
    CheckRange<int16_t>(y, 1, ScreenRows);
    CheckRange<int16_t>(x, 1, INT16_MAX);
    const InterruptsMasked masked;
    for (int i = 0; x <= ScreenColumns && i < copy.length; ++i, ++x) {
        WriteCellKeepingSymbol(CellOffset(x, y), x, y, copy.chars[static_cast<size_t>(i)],
                               attribute);
    }
}

void SetCursorShape(uint16_t shape) {
    SetCursorType(shape);
}

void SetConsoleWindow(const ScreenRect& rect) {
    ConsoleWindow(rect.left, rect.top, rect.right, rect.bottom);
}
