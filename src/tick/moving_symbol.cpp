#include "tick/moving_symbol.h"

#include "screen/layout.h"
#include "screen/screen.h"
#include "state/shared_state.h"

namespace {

constexpr uint8_t SymbolChar = 'O';  // 4Fh, the Latin capital O

// Mirrors a position that has reached an edge back onto the screen and turns the direction. The
// symbol moves one cell a step and heads away from an edge once it has touched it, so it lands
// exactly on the edge: the mirror then leaves the position as it is and only the direction turns.
int16_t Bounce(int16_t position, int16_t& direction, int16_t low, int16_t high) {
    if (position <= low) {
        direction = static_cast<int16_t>(-direction);
        return static_cast<int16_t>(2 * low - position);
    }
    if (position >= high) {
        direction = static_cast<int16_t>(-direction);
        return static_cast<int16_t>(2 * high - position);
    }
    return position;
}

}  // namespace

// Called once by the take-over before the tick handler is installed, then only by the tick
// handler, with interrupts masked: no other flow runs while a step is under way, and a writer
// of the main flow masks them across each cell it writes, so a step never falls inside one.
void MoveSymbol() {
    int16_t x = shared.symbolX.load();
    int16_t y = shared.symbolY.load();
    PutCell(x, y, shared.savedChar.load(), shared.savedAttr.load());

    x = Bounce(static_cast<int16_t>(x + shared.moveDX), shared.moveDX, LeftColumn, RightColumn);
    y = Bounce(static_cast<int16_t>(y + shared.moveDY), shared.moveDY, TopRow, BottomRow);
    shared.symbolX.store(x);
    shared.symbolY.store(y);

    shared.savedAttr.store(CellAttr(x, y));
    shared.savedChar.store(CellChar(x, y));
    PutCell(x, y, SymbolChar, AttrMagenta);
}
