// The renderer's entry points. A frame goes through its parts in this order: the rows that
// changed since the last frame are found here; a whole redraw clears the screen first
// (render_plain.h); the planner (render_order.h, render_shifts.h) takes the changed rows in the
// cheapest order, each painted span by span (render_plain.h) with moves and colour codes weighed
// by their bytes (render_costs.h) and sent by the encoder (render_encoder.h); the cursor is
// placed last. The model of the terminal they all keep is render_model.h.

#include "platform/terminal/renderer.h"

#include <cstring>

#include "base/text.h"
#include "platform/terminal/render_encoder.h"
#include "platform/terminal/render_model.h"
#include "platform/terminal/render_order.h"
#include "platform/terminal/render_plain.h"

namespace {

using namespace render;

// The rows whose video memory differs from the last frame's (all of them on a whole redraw),
// top-down into changed; their count.
int ChangedRows(const RendererState& state, const Frame& next, bool whole, int* changed) {
    int count = 0;
    for (int y = 1; y <= ScreenRows; ++y) {
        const size_t base = static_cast<size_t>(y - 1) * RowBytes;
        if (whole || std::memcmp(&next.cells[base], &state.lastCells[base], RowBytes) != 0)
            changed[count++] = y;
    }
    return count;
}

// Keeps what the terminal shows once the frame's bytes have arrived, for the next frame.
void Remember(RendererState& state, const Frame& next, const Pen& pen) {
    state.lastCells = next.cells;
    state.known = true;
    state.penX = static_cast<int16_t>(pen.x);
    state.penY = static_cast<int16_t>(pen.y);
    state.penStyle = static_cast<int16_t>(pen.style);
}

}  // namespace

bool CursorStyleSent(uint16_t shape) {
    return CursorVisible(shape) && CursorStyleCode(shape) != 0;
}

void ResetRenderer(RendererState& state, ColourMode mode, const TerminalCapabilities& caps) {
    state = RendererState{};
    state.mode = mode;
    state.caps = caps;
}

void ForgetTerminal(RendererState& state) {
    state.known = false;
}

size_t RenderFrame(RendererState& state, const Frame& next, char* out) {
    Out o{out, *state.caps.glyphs};
    // Synchronized output: the terminal shows the frame whole, once its end has arrived. Every
    // frame that sends anything is bracketed where the terminal has it.
    if (state.caps.synchronizedOutput)
        PutBeginSynchronized(o);
    const size_t opening = o.length;
    Pen pen{state.penX, state.penY, state.penStyle};
    const bool whole = !state.known;
    if (whole)
        ClearScreen(o, state, pen, next);
    int changed[ScreenRows];
    const int changedCount = ChangedRows(state, next, whole, changed);
    UpdateChangedRows(o, pen, state, next, changed, changedCount, whole);
    PlaceCursor(o, state, pen, next);
    Remember(state, next, pen);
    if (o.length == opening)
        return 0;
    if (state.caps.synchronizedOutput)
        PutEndSynchronized(o);
    return o.length;
}

size_t RenderTooSmallNotice(RendererState& state, int columns, char* out) {
    constexpr Text Notice = "Нужно окно не меньше 80x25"_cp866;
    constexpr char Bold[] = "\x1b[1m";
    Out o{out, *state.caps.glyphs};
    if (state.caps.synchronizedOutput)
        PutBeginSynchronized(o);
    PutResetStyle(o);
    PutEraseScreen(o);
    PutMoveTo(o, 1, 1);
    PutCursorShown(o, false);
    if (state.mode != ColourMode::Monochrome)
        o.Put(Bold);
    for (int i = 0; i < Notice.length && i < columns; ++i)
        o.Glyph(Notice.chars[i]);
    PutResetStyle(o);
    if (state.caps.synchronizedOutput)
        PutEndSynchronized(o);
    ForgetTerminal(state);
    return o.length;
}
