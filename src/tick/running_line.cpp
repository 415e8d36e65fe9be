#include "tick/running_line.h"

#include "screen/layout.h"
#include "screen/screen.h"
#include "state/shared_state.h"

namespace {

constexpr int16_t ScreenMiddle = 40;
constexpr uint8_t Blank = ' ';

struct ColumnRange {
    int16_t from;
    int16_t to;
};

// The columns the line may write: the whole row, or, when the clock shares the row, the part on
// the other side of the clock. A clock in a right corner (column 71) keeps the line off columns
// 71 to 80, beyond its own last column too. The clock's switch plays no part: its last text stays
// on the row while it is off.
ColumnRange VisibleRange() {
    if (shared.lineRow != shared.clockY)
        return {1, ScreenColumns};
    if (shared.clockX < ScreenMiddle) {
        return {static_cast<int16_t>(shared.clockX + ClockLength), ScreenColumns};
    }
    return {1, static_cast<int16_t>(shared.clockX - 1)};
}

// The next column of the ring of 80: column 80 is followed by column 1.
int16_t NextRingColumn(int16_t x) {
    return x >= ScreenColumns ? int16_t{1} : static_cast<int16_t>(x + 1);
}

// The symbol passes through the line's row, so every cell goes through PutCellOverSymbol: on the
// symbol's cell the saved cell becomes what the line wrote, and the symbol's next step puts back
// the line's latest content rather than what lay there when the symbol arrived.
void WriteLineCell(int16_t x, uint8_t ch, uint8_t attr) {
    PutCellOverSymbol(x, shared.lineRow, ch, attr);
}

}  // namespace

// Called only by the tick handler, with interrupts masked, when the line's period has passed.
// lineStart is 81 only before the first step, which lowers it to 80 before any cell is written.
void ShiftRunningLine() {
    shared.lineStart =
        shared.lineStart > 1 ? static_cast<int16_t>(shared.lineStart - 1) : ScreenColumns;

    const ColumnRange visible = VisibleRange();
    for (int16_t x = visible.from; x <= visible.to; ++x)
        WriteLineCell(x, Blank, AttrBlack);

    // No ring column takes two characters in one step, so at most 80 are drawn. Characters
    // behind the clock keep their places in the ring without being drawn.
    const int length = runningText.length < ScreenColumns ? runningText.length : ScreenColumns;
    int16_t x = shared.lineStart;
    for (int i = 0; i < length; ++i, x = NextRingColumn(x)) {
        if (x >= visible.from && x <= visible.to) {
            WriteLineCell(x, runningText.chars[static_cast<size_t>(i)], AttrLightBlue);
        }
    }
}
