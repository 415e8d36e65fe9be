#include "platform/terminal/render_plain.h"

#include "platform/terminal/render_costs.h"

namespace render {

namespace {

// Writes the row's cells from column `from` up to x again, in the pen's style: a move that
// WriteThroughBytes found to show what each cell must.
void WriteThrough(RowPainter& row, int from, int x) {
    for (int cx = from; cx < x; ++cx) {
        row.out.Glyph(row.want[cx - 1].ch);
        row.shown[cx - 1] = Look{row.want[cx - 1].ch, static_cast<uint8_t>(row.pen.style)};
    }
}

// The horizontal part of a move, from column `from` to x.
void MoveAlong(RowPainter& row, Horizontal how, int from, int x) {
    if (how == Horizontal::Through) {
        WriteThrough(row, from, x);
    } else {
        PutHorizontal(row.out, how, from, x);
    }
}

// The first changed cell after column x, or 0.
int NextChange(const RowPainter& row, int x) {
    const int next = FirstChange(row.shown, row.want, x + 1, ScreenColumns, row.mode);
    return next <= ScreenColumns ? next : 0;
}

// Bytes of erasing the blanks x to last with ECH, with what the move to the row's next change
// then costs more (the erase leaves the pen at x, the other ways after the run). Never (a count
// no other way reaches) where the terminal has no erase or it would not leave what the cells
// must show.
int EraseBytes(const RowPainter& row, const Look& cell, const Look& erased, int x, int last) {
    constexpr int Never = 1 << 20;
    if (!row.caps.eraseChars || !IsBlank(cell) || erased.ch == 0 ||
        !Fits(erased.style, cell, row.mode))
        return Never;
    int erase = CountedCodeBytes(last - x + 1);
    const int after = NextChange(row, last);
    if (after != 0) {
        // An erase leaves the pen at x; the other ways leave it after the run.
        erase += CountedCodeBytes(after - x);
        if (after > last + 1)
            erase -= CountedCodeBytes(after - last - 1);
    }
    return erase;
}

// Writes the run of cells x to last, all alike, as one glyph repeated or written out.
void WriteRun(RowPainter& row, const Look& cell, int style, int x, int last, bool repeat) {
    const int n = last - x + 1;
    row.out.Glyph(cell.ch);
    if (repeat) {
        PutCountedCode(row.out, n - 1, 'b');
    } else {
        for (int i = 1; i < n; ++i)
            row.out.Glyph(cell.ch);
    }
    for (int cx = x; cx <= last; ++cx)
        row.shown[cx - 1] = Look{cell.ch, static_cast<uint8_t>(style)};
    // After the last column the terminal waits to wrap, and where it stands then differs
    // between terminals: only a move that sets the column follows.
    row.pen.x = last == ScreenColumns ? NoPen : last + 1;
}

// Brings the run of changed cells x to last up to date; every one of them looks as `cell`.
void PaintRun(RowPainter& row, const Look& cell, int x, int last) {
    const ColourMode mode = row.mode;
    const int n = last - x + 1;
    PlacePen(row, x);
    const int style =
        Fits(row.pen.style, cell, mode) ? row.pen.style : StyleFor(row.pen.style, cell, mode);
    const int glyph = row.out.GlyphLength(cell.ch);
    constexpr int Never = 1 << 20;
    const int plain = n * glyph;
    const int repeat = row.caps.repeatChar && n >= 2 ? glyph + CountedCodeBytes(n - 1) : Never;
    const bool mayErase = row.caps.eraseChars && IsBlank(cell);
    const Look erased = mayErase ? ErasedCell(style, row.caps, mode) : UnknownCell;
    const int erase = mayErase ? EraseBytes(row, cell, erased, x, last) : Never;
    SetStyle(row, style);
    // On a tie the erase, which leaves the pen at the run's start: text tends to begin in the
    // same column on the rows below (labels, a table's column).
    if (erase <= plain && erase < repeat) {
        PutCountedCode(row.out, n, 'X');
        for (int cx = x; cx <= last; ++cx)
            row.shown[cx - 1] = erased;
    } else {
        WriteRun(row, cell, style, x, last, repeat < plain);
    }
}

// The style a whole redraw clears the screen with: the background most blanks of the frame have.
int ClearingStyle(const Frame& next, ColourMode mode) {
    if (mode == ColourMode::Monochrome)
        return 0;
    int count[8] = {};
    for (size_t at = 0; at < VideoMemoryBytes; at += CellBytes) {
        const Look look = LookOf(next.cells[at], next.cells[at + 1], mode);
        if (IsBlank(look))
            ++count[Background(look.style)];
    }
    int best = 0;
    for (int bg = 1; bg < 8; ++bg) {
        if (count[bg] > count[best])
            best = bg;
    }
    return (best << 4) | 0x07;
}

}  // namespace

void PlacePen(RowPainter& row, int x) {
    Pen& pen = row.pen;
    if (pen.x == x && pen.y == row.y)
        return;  // most runs start where the last one left the pen
    const Move move = ChooseMove(row, x);
    switch (move.plan) {
        case Plan::None:
            return;
        case Plan::Absolute:
            PutMoveTo(row.out, x, row.y);
            break;
        case Plan::FromHere:
            PutVertical(row.out, move.vertical, pen.y, row.y);
            MoveAlong(row, move.horizontal, pen.x, x);
            break;
        case Plan::ReturnFirst:
            row.out.Put('\r');
            PutVertical(row.out, move.vertical, pen.y, row.y);
            MoveAlong(row, move.horizontal, 1, x);
            break;
        case Plan::ColumnFirst:
            PutCountedCode(row.out, x, 'G');
            PutVertical(row.out, move.vertical, pen.y, row.y);
            break;
    }
    pen.x = x;
    pen.y = row.y;
}

void SetStyle(RowPainter& row, int style) {
    if (row.pen.style == style)
        return;
    PutStyleChange(row.out, row.pen.style, style, row.mode);
    row.pen.style = style;
}

void Paint(RowPainter& row, int from, int to) {
    int x = FirstChange(row.shown, row.want, from, to, row.mode);
    while (x <= to) {
        const Look& cell = row.want[x - 1];
        int end = x;
        while (end < to && Alike(row.want[end], cell, row.mode))
            ++end;
        const int last = LastChange(row.shown, row.want, x + 1, end, row.mode);
        PaintRun(row, cell, x, last);
        x = FirstChange(row.shown, row.want, last + 1, to, row.mode);
    }
}

void ClearScreen(Out& out, RendererState& state, Pen& pen, const Frame& next) {
    if (state.caps.backColourErase && state.mode != ColourMode::Monochrome) {
        pen.style = ClearingStyle(next, state.mode);
        PutStyleChange(out, NoPen, pen.style, state.mode);
    } else {
        PutResetStyle(out);
        pen.style = state.mode == ColourMode::Monochrome ? 0 : NoPen;
    }
    PutEraseScreen(out);
    state.shown.fill(ErasedCell(pen.style, state.caps, state.mode));
    pen.x = NoPen;
    pen.y = NoPen;
    state.cursorVisible = -1;
    state.cursorStyle = -1;
}

void PlaceCursor(Out& out, RendererState& state, Pen& pen, const Frame& next) {
    if (!CursorVisible(next.cursorShape)) {
        if (state.cursorVisible != 0)
            PutCursorShown(out, false);
        state.cursorVisible = 0;
        return;
    }
    const int x = next.cursorX >= 1 && next.cursorX <= ScreenColumns ? next.cursorX : 1;
    const int y = next.cursorY >= 1 && next.cursorY <= ScreenRows ? next.cursorY : 1;
    if (pen.x != x || pen.y != y) {
        Look* cells = &state.shown[static_cast<size_t>(y - 1) * ScreenColumns];
        RowPainter row{out, pen, cells, cells, y, state.caps, state.mode};
        PlacePen(row, x);
    }
    const int style = CursorStyleCode(next.cursorShape);
    // A style not known is the terminal's own: the take-over and the give-back send none.
    if (state.cursorStyle != style && !(style == 0 && state.cursorStyle == -1)) {
        PutCursorStyle(out, style);
        state.cursorStyle = static_cast<int8_t>(style);
    }
    if (state.cursorVisible != 1)
        PutCursorShown(out, true);
    state.cursorVisible = 1;
}

}  // namespace render
