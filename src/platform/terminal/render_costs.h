// What the renderer's moves and colour changes cost in bytes, and the cheapest move the
// terminal has from the pen to a cell. The counts here must match what the encoder
// (render_encoder.h) sends for the same move, byte for byte: every choice of the renderer is
// made on them. Only the renderer's own files include this.
#pragma once

#include "platform/terminal/render_encoder.h"
#include "platform/terminal/render_model.h"

namespace render {

// The decimal digits of a count (1 or more): most are of one or two digits, told apart without
// a division.
inline int DigitCount(int value) {
    if (value < 10)
        return 1;
    if (value < 100)
        return 2;
    int n = 3;
    for (value /= 1000; value > 0; value /= 10)
        ++n;
    return n;
}

// Bytes of CSI n F with the parameter left out where it is the default 1 (PutCountedCode).
inline int CountedCodeBytes(int n) {
    return 3 + (n == 1 ? 0 : DigitCount(n));
}

// Bytes of the absolute move to (x, y) (PutMoveTo).
inline int AbsoluteMoveBytes(int x, int y) {
    return 3 + (y == 1 ? 0 : DigitCount(y)) + (x == 1 ? 0 : 1 + DigitCount(x));
}

// Bytes of the codes that take the pen from style `from` to style `to` (PutStyleChange).
int StyleChangeBytes(int from, int to, ColourMode mode);

// Bytes of writing the row's cells from column `from` up to x again, or -1 when one of them
// would not show what it must with the pen's style, or when they come to more than `most`.
int WriteThroughBytes(const RowPainter& row, int from, int x, int most);

// The cheapest vertical part from row `from` to the painter's row: line feeds (the terminal's
// output is raw, so a line feed keeps the column; every terminal has it), down or up by a
// count, reverse indexes (each one row up; the screen scrolls only from the top row, which an
// upward move never leaves), or the row's address. -1 when the terminal has none.
int VerticalBytes(const RowPainter& row, int from, Vertical& how);

// The cheapest horizontal part on the painter's row from column `from` to x. The write-through
// writes the cells in between again, when each already shows what it must and the pen's style
// shows it too. -1 when the terminal has none.
int HorizontalBytes(const RowPainter& row, int from, int x, Horizontal& how);

// The shapes of a move from the pen to a cell: none (already there), absolute (CUP), a vertical
// and a horizontal part from the pen's column, the same after a carriage return, or the column's
// address and then a vertical part.
enum class Plan : uint8_t { None, Absolute, FromHere, ReturnFirst, ColumnFirst };
struct Move {
    Plan plan = Plan::None;
    int bytes = 0;
    Vertical vertical = Vertical::None;
    Horizontal horizontal = Horizontal::None;
};

// Called by the painter before it writes a cell, and by the order search to weigh where to go
// next: the cheapest way from the pen's place to column x of the painter's row of those the
// terminal has. From a pending wrap only the moves that set the column are sure in every
// terminal, so the relative ones wait until one of those has been made.
Move ChooseMove(const RowPainter& row, int x);

}  // namespace render
