// The renderer's plain path, where a reader starts: a row's changed cells written span by span,
// the pen taken to each span by the shortest move the terminal has, the colour codes only where
// the style changes; the screen cleared for a whole redraw; the cursor put in its cell at the
// end. The planner (render_shifts.h, render_order.h) improves on it: it shifts a row's text
// before painting, and weighs the order in which rows and spans are taken. Only the renderer's
// own files include this.
#pragma once

#include "platform/terminal/render_encoder.h"
#include "platform/terminal/render_model.h"

namespace render {

// Called before a cell is written and at the frame's end: takes the pen to column x of the
// painter's row by the cheapest move (ChooseMove). A write-through updates the row's cells it
// writes again.
void PlacePen(RowPainter& row, int x);

// Called before a glyph is written: the pen's colour codes for this style, when it has another.
void SetStyle(RowPainter& row, int style);

// Called by the planner, for a row after its shifts (render_shifts.cpp) and for a span of the
// order search (render_order.cpp): brings every changed cell of the painter's row between
// columns from and to up to date (the pen and the shown row follow). Each run of cells that one
// glyph can write goes out as plain glyphs, as one glyph and a repeat, or (blanks) as an erase
// that leaves the pen where it was, whichever costs least.
void Paint(RowPainter& row, int from = 1, int to = ScreenColumns);

// Called by RenderFrame for a whole redraw, before any row: clears the screen and marks every
// cell as the erase leaves it. Where the terminal erases in the pen's background, the pen takes
// the commonest blank of the frame first, so those cells are drawn already.
void ClearScreen(Out& out, RendererState& state, Pen& pen, const Frame& next);

// Called by RenderFrame once every row is up to date: shows or hides the cursor, and puts a
// shown one in its cell with the shape's style.
void PlaceCursor(Out& out, RendererState& state, Pen& pen, const Frame& next);

}  // namespace render
