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
// top-down into changed; their count. Only the rows the frame names are compared.
int ChangedRows(const RendererState& state, const Frame& next, bool whole, int* changed) {
    int count = 0;
    for (int16_t y = 1; y <= ScreenRows; ++y) {
        const size_t base = static_cast<size_t>(y - 1) * RowBytes;
        if (whole || ((next.rows & RowMark(y)) != 0 &&
                      std::memcmp(&next.cells[base], &state.lastCells[base], RowBytes) != 0))
            changed[count++] = y;
    }
    return count;
}

// The kernel's terminal layer hands a write on to the terminal in pieces of this many bytes at
// most, and the terminal may read and show each piece before the next arrives.
constexpr size_t WholeWriteBytes = 2048;

// Keeps what the terminal shows once the frame's bytes have arrived, for the next frame: the
// changed rows' video memory (the other rows' is what it was), the pen.
void Remember(RendererState& state, const Frame& next, const Pen& pen, const int* changed,
              int count) {
    for (int k = 0; k < count; ++k) {
        const size_t base = static_cast<size_t>(changed[k] - 1) * RowBytes;
        std::memcpy(&state.lastCells[base], &next.cells[base], RowBytes);
    }
    state.known = true;
    state.penX = static_cast<int16_t>(pen.x);
    state.penY = static_cast<int16_t>(pen.y);
    state.penStyle = static_cast<int16_t>(pen.style);
}

// For one frame: the planner weighs the row shifts by state.caps, so they are left out where
// they would not be exact (the terminal wider or narrower than the screen), and the terminal's
// own capabilities are put back when the frame is done.
struct ShiftsOnlyWhereExact {
    RendererState& state;
    const bool deleteChar = state.caps.deleteChar;
    const bool insertChar = state.caps.insertChar;
    explicit ShiftsOnlyWhereExact(RendererState& s) : state(s) {
        if (state.columns != ScreenColumns) {
            state.caps.deleteChar = false;
            state.caps.insertChar = false;
        }
    }
    ~ShiftsOnlyWhereExact() {
        state.caps.deleteChar = deleteChar;
        state.caps.insertChar = insertChar;
    }
};

}  // namespace

bool CursorStyleSent(uint16_t shape) {
    return CursorVisible(shape) && CursorStyleCode(shape) != 0;
}

void ResetRenderer(RendererState& state, ColourMode mode, const TerminalCapabilities& caps) {
    state = RendererState{};
    state.mode = mode;
    state.caps = caps;
}

void SetTerminalColumns(RendererState& state, int columns) {
    state.columns = static_cast<int16_t>(columns > 0 && columns < INT16_MAX ? columns : 0);
}

void ForgetTerminal(RendererState& state) {
    state.known = false;
}

void TerminalFellBehind(RendererState& state) {
    state.bracketEvery = static_cast<int16_t>(DisplayRefreshHz);
}

// Synchronized output: the terminal holds what it shows and shows the frame whole once its end
// has arrived. Only a frame that it could show half done takes the bracket: a whole redraw, or one
// too long for a single piece of a write, whose pieces the terminal may read and draw apart. A
// frame that the kernel hands on in one piece reaches the terminal in one read, and a terminal
// that has the mode draws what it has read at once, on its own frame's time: such a frame goes
// without the bracket (16 bytes less), however many rows it changes. But for a while after the
// terminal fell behind, when a frame's write may be cut short and its rest sent later, every
// frame takes it.
// The frame is painted after room for the opening, which is filled in or closed up at the end.
size_t RenderFrame(RendererState& state, const Frame& next, char* out) {
    const ShiftsOnlyWhereExact shifts(state);
    Out o{out, *state.caps.glyphs};
    Out opening{nullptr, *state.caps.glyphs};
    PutBeginSynchronized(opening);
    const size_t room = state.caps.synchronizedOutput ? opening.length : 0;
    o.length = room;
    Pen pen{state.penX, state.penY, state.penStyle};
    const bool whole = !state.known;
    int changed[ScreenRows];
    const int changedCount = ChangedRows(state, next, whole, changed);
    if (whole)
        ClearScreen(o, state, pen, next);
    UpdateChangedRows(o, pen, state, next, changed, changedCount, whole);
    PlaceCursor(o, state, pen, next);
    Remember(state, next, pen, changed, changedCount);
    if (o.length == room)
        return 0;
    const bool behind = state.bracketEvery > 0;
    if (behind)
        --state.bracketEvery;
    if (room != 0 && (whole || behind || o.length - room > WholeWriteBytes)) {
        Out begin{out, *state.caps.glyphs};
        PutBeginSynchronized(begin);
        PutEndSynchronized(o);
        return o.length;
    }
    std::memmove(out, out + room, o.length - room);
    return o.length - room;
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
        o.Glyph(Notice.chars[static_cast<size_t>(i)]);
    PutResetStyle(o);
    if (state.caps.synchronizedOutput)
        PutEndSynchronized(o);
    ForgetTerminal(state);
    return o.length;
}
