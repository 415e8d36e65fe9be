#include "platform/terminal/render_shifts.h"

#include "platform/terminal/render_costs.h"
#include "platform/terminal/render_plain.h"

namespace render {

namespace {

// Delete character (pullLeft: CSI P) or insert character (CSI @) at column x: the rest of the
// row moves, and the cell that comes free shows the erased cell. The model holds the row as
// ScreenColumns cells, so what comes in at the last column (a pull) or goes out past it (a push)
// is taken as on a terminal exactly that wide.
void Shift(RowPainter& row, int x, bool pullLeft) {
    PlacePen(row, x);
    const Look fill = ErasedCell(row.pen.style, row.caps, row.mode);
    Look* shown = row.shown;
    if (pullLeft) {
        PutDeleteChar(row.out);
        for (int cx = x; cx < ScreenColumns; ++cx)
            shown[cx - 1] = shown[cx];
        shown[ScreenColumns - 1] = fill;
    } else {
        PutInsertChar(row.out);
        for (int cx = ScreenColumns; cx > x; --cx)
            shown[cx - 1] = shown[cx - 2];
        shown[x - 1] = fill;
    }
}

// Renders the row by the plan into out, from the pen and the shown row given; both are updated.
void RenderRow(Out& out, Pen& pen, Look* shown, const Look* want, int y, const RowPlan& plan,
               const TerminalCapabilities& caps, ColourMode mode) {
    RowPainter row{out, pen, shown, want, y, caps, mode};
    for (int i = 0; i < 2; ++i) {
        if (plan.shiftAt[i] != 0)
            Shift(row, plan.shiftAt[i], plan.pullLeft[i]);
    }
    Paint(row);
}

// The row's text between columns first and last stands one cell further right (shift 1) or
// left (-1) than on the terminal, in at least half of the span: a shift is worth weighing.
bool LooksShifted(const Look* shown, const Look* want, int first, int last, int shift,
                  ColourMode mode) {
    // Only the columns whose cell `shift` away is on the row count.
    const int from = first + shift >= 1 ? first : 1 - shift;
    const int to = last + shift <= ScreenColumns ? last : ScreenColumns - shift;
    int alike = 0;
    int x = from;
    while (x <= to) {
        if (x + CellsAtOnce - 1 <= to && FourSame(&shown[x + shift - 1], &want[x - 1])) {
            alike += CellsAtOnce;
            x += CellsAtOnce;
            continue;
        }
        if (Same(shown[x + shift - 1], want[x - 1], mode))
            ++alike;
        ++x;
    }
    return 2 * alike >= last - first + 1;
}

// The plans worth trying for a row whose changed cells span columns first to last: painting
// alone; where the text moved left (as the running line does), the row's rest pulled left at
// first, with the cells after last pushed back; the same to the right. A pull may start left of
// first too, where the cells it pulls in look as the cells they replace (blanks before the
// running line): at the leftmost such column, or where the pen stands. Returns their count.
int RowPlans(const Look* shown, const Look* want, int first, int last, const Pen& pen, int y,
             const TerminalCapabilities& caps, ColourMode mode, RowPlan* plans) {
    int count = 0;
    plans[count++] = RowPlan{};
    if (caps.deleteChar && LooksShifted(shown, want, first, last, 1, mode)) {
        // The leftmost column from which every cell up to first shows the one wanted left of it.
        const int leftmost = LastChange(shown + 1, want, 1, first - 1, mode) + 1;
        const int at[3] = {
            first, leftmost,
            pen.y == y && pen.x != NoPen && pen.x >= leftmost && pen.x < first ? pen.x : first};
        for (int k = 0; k < 3; ++k) {
            if (k > 0 && (at[k] == first || (k == 2 && at[k] == leftmost)))
                continue;
            plans[count++] = RowPlan{{at[k], 0}, {true, false}};
            if (caps.insertChar && last < ScreenColumns)
                plans[count++] = RowPlan{{at[k], last}, {true, false}};
        }
    }
    if (caps.insertChar && LooksShifted(shown, want, first, last, -1, mode)) {
        plans[count++] = RowPlan{{first, 0}, {false, false}};
        if (caps.deleteChar && last < ScreenColumns)
            plans[count++] = RowPlan{{first, last + 1}, {false, true}};
    }
    return count;
}

}  // namespace

int PlansFor(const Look* shown, const Look* want, const Pen& pen, int y,
             const TerminalCapabilities& caps, ColourMode mode, RowPlan* plans) {
    // A shift costs three bytes and a move: worth weighing from two changed cells on (a pull
    // that brings the pen's background into the last column pays for itself there).
    plans[0] = RowPlan{};
    if (!caps.deleteChar && !caps.insertChar)
        return 1;
    const int first = FirstChange(shown, want, 1, ScreenColumns, mode);
    const int last =
        first <= ScreenColumns ? LastChange(shown, want, first, ScreenColumns, mode) : 0;
    if (last <= first)
        return 1;
    return RowPlans(shown, want, first, last, pen, y, caps, mode, plans);
}

namespace {

// What the first move of a plan costs from the pen: to its column.
int FirstMoveBytes(const Pen& pen, const Look* shown, const Look* want, int y, int x,
                   const TerminalCapabilities& caps, ColourMode mode) {
    Out count{nullptr, *caps.glyphs};
    Pen p = pen;
    const RowPainter row{count, p, const_cast<Look*>(shown), want, y, caps, mode};
    return ChooseMove(row, x).bytes;
}

// The least a plan with shifts can cost: the move to its first shift, each shift's code, and a
// byte at least to move between two shifts. Painting alone has no such bound (0).
int LeastBytes(const Pen& pen, const Look* shown, const Look* want, int y, const RowPlan& plan,
               const TerminalCapabilities& caps, ColourMode mode) {
    constexpr int ShiftBytes = 3;      // CSI P, CSI @
    constexpr int LeastMoveBytes = 1;  // a backspace, a return, a cell written through
    if (plan.shiftAt[0] == 0)
        return 0;
    int bytes = FirstMoveBytes(pen, shown, want, y, plan.shiftAt[0], caps, mode) + ShiftBytes;
    if (plan.shiftAt[1] != 0)
        bytes += ShiftBytes + (plan.shiftAt[1] != plan.shiftAt[0] ? LeastMoveBytes : 0);
    return bytes;
}

}  // namespace

// A plan whose least cost (LeastBytes) is no less than the cheapest counted before it cannot be
// taken (the first is taken on a tie), so it is not counted: its cost is given as -1.
int BestPlan(const Pen& pen, const Look* shown, const Look* want, int y,
             const TerminalCapabilities& caps, ColourMode mode, const RowPlan* plans, int count,
             Pen* end, int* costs) {
    int best = 0;
    size_t bestBytes = 0;
    for (int i = 0; count > 1 && i < count; ++i) {
        if (i > 0 && static_cast<size_t>(LeastBytes(pen, shown, want, y, plans[i], caps, mode)) >=
                         bestBytes) {
            if (costs != nullptr)
                costs[i] = -1;
            continue;
        }
        Out trial{nullptr, *caps.glyphs};
        Pen trialPen = pen;
        Look trialRow[ScreenColumns];
        for (int x = 0; x < ScreenColumns; ++x)
            trialRow[x] = shown[x];
        RenderRow(trial, trialPen, trialRow, want, y, plans[i], caps, mode);
        if (costs != nullptr)
            costs[i] = static_cast<int>(trial.length);
        if (i == 0 || trial.length < bestBytes) {
            best = i;
            bestBytes = trial.length;
            if (end != nullptr)
                *end = trialPen;
        }
    }
    return best;
}

void WeighRow(RowChoice& choice, const Pen& pen, const Look* shown, const Look* want, int y,
              const TerminalCapabilities& caps, ColourMode mode, Pen* end) {
    choice.count = static_cast<int8_t>(PlansFor(shown, want, pen, y, caps, mode, choice.plans));
    int costs[MaxRowPlans] = {};
    choice.best = static_cast<int8_t>(
        BestPlan(pen, shown, want, y, caps, mode, choice.plans, choice.count, end, costs));
    choice.from = pen;
    if (choice.count < 2)
        return;
    const int firstChanged = FirstChange(shown, want, 1, ScreenColumns - 1, mode);
    for (int i = 0; i < choice.count; ++i) {
        const int x = choice.plans[i].shiftAt[0] != 0 ? choice.plans[i].shiftAt[0] : firstChanged;
        choice.firstColumn[i] = static_cast<int8_t>(x);
        choice.rest[i] = static_cast<int16_t>(
            costs[i] < 0 ? -1 : costs[i] - FirstMoveBytes(pen, shown, want, y, x, caps, mode));
    }
}

void UpdateRowByChoice(Out& out, Pen& pen, Look* shown, const Look* want, int y, RowChoice& choice,
                       const TerminalCapabilities& caps, ColourMode mode) {
    const Pen& from = choice.from;
    const bool samePen = pen == from;
    // The plans are the same where neither pen stands on the row (one that does adds a pull at
    // its column), and cost the same after their first moves where the style is.
    const bool onlyMoves = choice.count > 1 && pen.style == from.style && pen.y != y && from.y != y;
    if (choice.count != 0 && !samePen && onlyMoves) {
        int best = 0;
        int bestBytes = 0;
        for (int i = 0; i < choice.count; ++i) {
            if (choice.rest[i] < 0)
                continue;
            const int bytes = choice.rest[i] + FirstMoveBytes(pen, shown, want, y,
                                                              choice.firstColumn[i], caps, mode);
            if (i == 0 || bytes < bestBytes) {
                best = i;
                bestBytes = bytes;
            }
        }
        // A plan not counted then may be the cheapest from here: then all are weighed again.
        // (One before the cheapest would be taken on a tie with it.)
        bool sure = true;
        for (int i = 1; i < choice.count && sure; ++i) {
            const int least = choice.rest[i] >= 0
                                  ? 0
                                  : LeastBytes(pen, shown, want, y, choice.plans[i], caps, mode);
            sure = choice.rest[i] >= 0 || least > bestBytes || (i > best && least == bestBytes);
        }
        if (sure)
            choice.best = static_cast<int8_t>(best);
        else
            WeighRow(choice, pen, shown, want, y, caps, mode);
    } else if (choice.count == 0 || (!samePen && choice.count > 1)) {
        // A row with painting as its one plan has it from every pen: its shifts were left out
        // for what the row's cells are, never for where the pen stands.
        WeighRow(choice, pen, shown, want, y, caps, mode);
    }
    RenderRow(out, pen, shown, want, y, choice.plans[choice.best], caps, mode);
}

void UpdateRow(Out& out, Pen& pen, Look* shown, const Look* want, int y,
               const TerminalCapabilities& caps, ColourMode mode) {
    RowPlan plans[MaxRowPlans];
    const int count = PlansFor(shown, want, pen, y, caps, mode, plans);
    RenderRow(out, pen, shown, want, y,
              plans[BestPlan(pen, shown, want, y, caps, mode, plans, count)], caps, mode);
}

}  // namespace render
