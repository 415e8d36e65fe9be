#include "lifecycle/takeover.h"

#include "keyboard/key_handler.h"
#include "platform/platform.h"
#include "screen/screen.h"
#include "state/shared_state.h"
#include "tick/moving_symbol.h"
#include "tick/tick_handler.h"

// The third stage of the main flow, right after start-up. Every field that a handler uses has its
// start value before that handler is installed; the timer's vector is taken before the keyboard's,
// and shutdown gives them back in the same order.
void TakeOver() {
    const int16_t x = shared.symbolX.load();
    const int16_t y = shared.symbolY.load();
    shared.savedAttr.store(CellAttr(x, y));
    shared.savedChar.store(CellChar(x, y));
    MoveSymbol();

    shared.oldTickHandler = GetVector(Vector::Timer);
    SetVector(Vector::Timer, TickHandler);
    shared.oldKeyHandler = GetVector(Vector::Keyboard);
    SetVector(Vector::Keyboard, KeyHandler);

    // The key handler is live now and redraws an indicator whenever its value changes. Drawn with
    // interrupts masked, an indicator's value cannot change between this read and this write, so
    // the number shown is always the current one whichever drawing comes last.
    {
        InterruptsMasked masked;
        DrawDelayIndicator();
    }
    {
        InterruptsMasked masked;
        DrawSpeedIndicator();
    }
    SetCursorShape(CursorHidden);
}
