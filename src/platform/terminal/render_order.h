// The planner's second part: the order in which a frame's changes are taken. The rows can go
// top-down, or round the screen from the pen's row; or the changes go piece by piece (a span of
// one colour, or a row whose plan is a shift), each time the one cheapest to start from where
// the pen stands. The orders are weighed only where they can differ (more than one piece), by a
// cost model that paints nothing on trial: each piece is priced by what starting it costs (the
// move to it and its colour codes) from where the piece before it leaves the pen, which the
// model tells from the piece's cells; the cheapest order is then painted once. Where the model's
// two cheapest are within a couple of bytes of each other (its errors are about that size), the
// runner-up is also counted on trial and painted instead if it is shorter. Only the renderer's
// own files include this.
#pragma once

#include "platform/terminal/render_encoder.h"
#include "platform/terminal/render_model.h"

namespace render {

// Called by RenderFrame once the screen is cleared where it had to be: brings the rows listed
// in changed (count of them, 1-based, top-down) up to date from the frame, in the cheapest of
// the orders. whole: the screen was just cleared, the rows go top-down with no weighing. The
// pen and state.shown follow; state.trial is scratch (for the trial of a close call, and for
// frames of more pieces than the model weighs, taken row by row).
void UpdateChangedRows(Out& out, Pen& pen, RendererState& state, const Frame& next,
                       const int* changed, int count, bool whole);

}  // namespace render
