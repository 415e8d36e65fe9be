// The planner's second part: the order in which a frame's changes are taken. The rows can go
// top-down, or round the screen from the pen's row; or the changes go piece by piece (a span of
// one colour, or a row whose plan is a shift), each time the one cheapest to start from where
// the pen stands. Each order is counted on a scratch copy of the changed rows and the cheapest
// is sent. Only the renderer's own files include this.
#pragma once

#include "platform/terminal/render_encoder.h"
#include "platform/terminal/render_model.h"

namespace render {

// Called by RenderFrame once the screen is cleared where it had to be: brings the rows listed
// in changed (count of them, 1-based, top-down) up to date from the frame, in the cheapest of
// the orders. whole: the screen was just cleared, the rows go top-down with no weighing. The
// pen and state.shown follow; state.trial is scratch.
void UpdateChangedRows(Out& out, Pen& pen, RendererState& state, const Frame& next,
                       const int* changed, int count, bool whole);

}  // namespace render
