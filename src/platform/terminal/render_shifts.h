// The planner's first part: a row's plans. Where a row's text moved one cell (as the running
// line does), deleting or inserting a character moves it on the terminal too, and painting
// (render_plain.h) then writes only what is new. Each row weighs its plans by counting them
// and takes the cheapest. Only the renderer's own files include this.
#pragma once

#include "platform/terminal/render_encoder.h"
#include "platform/terminal/render_model.h"

namespace render {

// A way to bring a row up to date: first up to two shifts of its cells, then painting. Always
// made whole (RowPlan{} is painting alone), like a Look.
struct RowPlan {
    int shiftAt[2];  // columns, 0: none
    bool pullLeft[2];
};

// The most plans PlansFor gives.
constexpr int MaxRowPlans = 9;

// Called by UpdateRow and by the order search: the plans worth weighing for the row (into plans,
// room for MaxRowPlans), their count. Only painting (count 1) for a row with few changes, or on
// a terminal that cannot shift. plans[0] is always painting alone.
int PlansFor(const Look* shown, const Look* want, const Pen& pen, int y,
             const TerminalCapabilities& caps, ColourMode mode, RowPlan* plans);

// Called with the plans of PlansFor: the cheapest of them from the pen, counted; its index (0 on
// a tie with painting alone, or when there is one plan). Changes neither the pen nor the row;
// where there is more than one plan, end (if given) is where the cheapest leaves the pen, and
// costs (if given) what each plan came to.
int BestPlan(const Pen& pen, const Look* shown, const Look* want, int y,
             const TerminalCapabilities& caps, ColourMode mode, const RowPlan* plans, int count,
             Pen* end = nullptr, int* costs = nullptr);

// Called for each changed row by the orders of render_order.h: brings the row up to date by the
// cheapest of its plans; the pen and the shown row follow.
void UpdateRow(Out& out, Pen& pen, Look* shown, const Look* want, int y,
               const TerminalCapabilities& caps, ColourMode mode);

// A row's plans as weighed once in a frame: those of PlansFor, the cheapest of them, and the pen
// they were weighed from (count 0: not weighed yet). Each plan first takes the pen to a column
// (its first shift's, or painting alone the first changed cell), and all it costs after that
// move is the same from wherever the pen came in the same style: rest, what a plan cost less its
// first move. Only the first count of each array are set (by WeighRow).
struct RowChoice {
    RowPlan plans[MaxRowPlans];
    int16_t rest[MaxRowPlans];
    int8_t firstColumn[MaxRowPlans];
    int8_t count = 0;
    int8_t best = 0;
    Pen from;
};

// Called by the order search for each changed row: weighs the row's plans from the pen into
// choice; where there is more than one plan, end (if given) is where the cheapest leaves the pen.
void WeighRow(RowChoice& choice, const Pen& pen, const Look* shown, const Look* want, int y,
              const TerminalCapabilities& caps, ColourMode mode, Pen* end = nullptr);

// UpdateRow with the plans weighed already (the row as it was then): taken as they are where the
// pen stands where they were weighed from; from another place on another row in the same style,
// weighed again by their first moves alone; else weighed again whole from the pen.
void UpdateRowByChoice(Out& out, Pen& pen, Look* shown, const Look* want, int y, RowChoice& choice,
                       const TerminalCapabilities& caps, ColourMode mode);

}  // namespace render
