#include "platform/terminal/render_order.h"

#include <cstring>

#include "platform/terminal/render_costs.h"
#include "platform/terminal/render_plain.h"
#include "platform/terminal/render_shifts.h"

namespace render {

namespace {

// The row's cells as the frame must look.
void WantedRow(const Frame& next, int y, ColourMode mode, Look* want) {
    const size_t base = static_cast<size_t>(y - 1) * RowBytes;
    for (int x = 1; x <= ScreenColumns; ++x) {
        const size_t at = base + static_cast<size_t>(x - 1) * CellBytes;
        want[x - 1] = LookOf(next.cells[at], next.cells[at + 1], mode);
    }
}

// Brings the changed rows up to date, from changed[start] on round the screen.
void UpdateRows(Out& out, Pen& pen, Screen& shown, const Frame& next, const RendererState& state,
                const int* changed, int count, int start) {
    Look want[ScreenColumns];
    for (int k = 0; k < count; ++k) {
        const int y = changed[(start + k) % count];
        WantedRow(next, y, state.mode, want);
        UpdateRow(out, pen, &shown[static_cast<size_t>(y - 1) * ScreenColumns], want, y, state.caps,
                  state.mode);
    }
}

// ---- Piece by piece ----

// A frame's changes by row as the frame must look: the cells of each changed row.
struct Wanted {
    Look rows[ScreenRows][ScreenColumns];
};

// A piece of a frame's changes, for taking them in the cheapest order: a row whose cheapest
// plan is a shift, whole (its plans weighed again as in UpdateRow), or a span of changed cells
// of one row that the pen takes in one style, with at most a few unchanged cells between them.
struct Piece {
    int8_t y = 0;
    int8_t first = 0;
    int8_t last = 0;
    bool wholeRow = false;
};

// More pieces than this are taken row by row: the order's search grows with their square.
constexpr int MaxPieces = 24;

// Up to this many pieces each is weighed as the first.
constexpr int MostStarts = 8;

// Row y's cells as the terminal shows them.
Look* ShownRow(Screen& shown, int y) {
    return &shown[static_cast<size_t>(y - 1) * ScreenColumns];
}

// Adds the spans of changed cells of one row, each of one style with at most a few unchanged
// cells between its changes. False when there are more than MaxPieces.
bool AddSpans(const Look* row, const Look* want, int y, ColourMode mode, Piece* pieces, int& n) {
    constexpr int MostCellsBetween = 3;  // a write-through of these is no dearer than a move
    int open = 0;                        // the index after the piece being built, 0: none
    for (int x = 1; x <= ScreenColumns; ++x) {
        if (Same(row[x - 1], want[x - 1], mode))
            continue;
        if (open != 0) {
            Piece& p = pieces[open - 1];
            if (x - p.last - 1 <= MostCellsBetween && want[x - 1].style == want[p.last - 1].style) {
                p.last = static_cast<int8_t>(x);
                continue;
            }
        }
        if (n == MaxPieces)
            return false;
        pieces[n++] =
            Piece{static_cast<int8_t>(y), static_cast<int8_t>(x), static_cast<int8_t>(x), false};
        open = n;
    }
    return true;
}

// The pieces of the changed rows, or -1 when there are more than MaxPieces.
int FramePieces(Screen& shown, const Wanted& wanted, const int* changed, int count, const Pen& pen,
                const TerminalCapabilities& caps, ColourMode mode, Piece* pieces) {
    int n = 0;
    for (int k = 0; k < count; ++k) {
        const int y = changed[k];
        const Look* row = ShownRow(shown, y);
        const Look* want = wanted.rows[y - 1];
        // A row is taken whole where a shift is its cheapest plan from the frame's first pen.
        RowPlan plans[MaxRowPlans];
        const int planCount = PlansFor(row, want, pen, y, caps, mode, plans);
        if (planCount > 1 && BestPlan(pen, row, want, y, caps, mode, plans, planCount) != 0) {
            if (n == MaxPieces)
                return -1;
            pieces[n++] = Piece{static_cast<int8_t>(y), 1, ScreenColumns, true};
            continue;
        }
        if (!AddSpans(row, want, y, mode, pieces, n))
            return -1;
    }
    return n;
}

// The first cell a piece changes.
int PieceStart(const Piece& piece, Screen& shown, const Wanted& wanted, ColourMode mode) {
    const Look* row = ShownRow(shown, piece.y);
    const Look* want = wanted.rows[piece.y - 1];
    int first = piece.first;
    while (first < piece.last && Same(row[first - 1], want[first - 1], mode))
        ++first;
    return first;
}

// What starting a piece costs from the pen: the move to its first cell and, for a span, the
// colour codes its first cell needs.
int PieceCost(const Piece& piece, const Pen& pen, Screen& shown, const Wanted& wanted,
              const TerminalCapabilities& caps, ColourMode mode) {
    Out count{nullptr, *caps.glyphs};
    Pen p = pen;
    const Look* want = wanted.rows[piece.y - 1];
    const RowPainter row{count, p, ShownRow(shown, piece.y), want, piece.y, caps, mode};
    const int first = PieceStart(piece, shown, wanted, mode);
    int bytes = ChooseMove(row, first).bytes;
    const Look& cell = want[first - 1];
    if (!piece.wholeRow && !Fits(pen.style, cell, mode))
        bytes += StyleChangeBytes(*caps.glyphs, pen.style, StyleFor(pen.style, cell, mode), mode);
    return bytes;
}

// Brings one piece up to date.
void PaintPiece(Out& out, Pen& pen, Look* shown, const Look* want, const Piece& piece,
                const TerminalCapabilities& caps, ColourMode mode) {
    if (piece.wholeRow) {
        UpdateRow(out, pen, shown, want, piece.y, caps, mode);
    } else {
        RowPainter row{out, pen, shown, want, piece.y, caps, mode};
        Paint(row, piece.first, piece.last);
    }
}

// Brings the pieces up to date, each time taking the one that is cheapest to start from where
// the pen stands (the first of them on a tie); the first is piece `start` unless that is -1.
void UpdatePieces(Out& out, Pen& pen, Screen& shown, const Wanted& wanted, const Piece* pieces,
                  int count, int start, const TerminalCapabilities& caps, ColourMode mode) {
    bool done[MaxPieces] = {};
    for (int taken = 0; taken < count; ++taken) {
        int best = taken == 0 ? start : -1;
        int bestCost = 0;
        for (int i = 0; i < count && !(taken == 0 && start >= 0); ++i) {
            if (done[i])
                continue;
            const int cost = PieceCost(pieces[i], pen, shown, wanted, caps, mode);
            if (best < 0 || cost < bestCost) {
                best = i;
                bestCost = cost;
            }
        }
        done[best] = true;
        const Piece& piece = pieces[best];
        PaintPiece(out, pen, ShownRow(shown, piece.y), wanted.rows[piece.y - 1], piece, caps, mode);
    }
}

// The total of the starts when piece `start` is taken first and then, each time, the piece
// cheapest to start after the last one (step[i][j]: piece j after piece i).
int GreedyTotal(const int (&step)[MostStarts][MostStarts], const int* firstCost, int count,
                int start) {
    bool done[MostStarts] = {};
    done[start] = true;
    int at = start;
    int total = firstCost[start];
    for (int taken = 1; taken < count; ++taken) {
        int next = -1;
        for (int j = 0; j < count; ++j) {
            if (!done[j] && (next < 0 || step[at][j] < step[at][next]))
                next = j;
        }
        total += step[at][next];
        done[next] = true;
        at = next;
    }
    return total;
}

// The piece to start with for the cheapest order that takes, after the first, the piece
// cheapest to start each time, weighed by the starts alone (PieceCost) with the pen after each
// piece as it is when the piece starts at its first cell in its style: a cheap estimate, so
// that one trial stands for trying every first piece. Also the piece cheapest to start from the
// pen (greedyFirst), the first that UpdatePieces takes by itself. count is at most MostStarts.
int CheapestStart(const Pen& pen, Screen& shown, const Wanted& wanted, const Piece* pieces,
                  int count, const TerminalCapabilities& caps, ColourMode mode, int& greedyFirst) {
    Pen ends[MostStarts];
    for (int i = 0; i < count; ++i) {
        const Piece& piece = pieces[i];
        const Look* want = wanted.rows[piece.y - 1];
        Look row[ScreenColumns];
        std::memcpy(row, ShownRow(shown, piece.y), sizeof row);
        const int first = PieceStart(piece, shown, wanted, mode);
        ends[i] = Pen{first, piece.y, want[first - 1].style};
        Out scratch{nullptr, *caps.glyphs};
        PaintPiece(scratch, ends[i], row, want, piece, caps, mode);
    }
    int step[MostStarts][MostStarts];
    for (int i = 0; i < count; ++i) {
        for (int j = 0; j < count; ++j)
            step[i][j] = i == j ? 0 : PieceCost(pieces[j], ends[i], shown, wanted, caps, mode);
    }
    int firstCost[MostStarts];
    greedyFirst = 0;
    for (int i = 0; i < count; ++i) {
        firstCost[i] = PieceCost(pieces[i], pen, shown, wanted, caps, mode);
        if (firstCost[i] < firstCost[greedyFirst])
            greedyFirst = i;
    }
    int bestStart = 0;
    int bestTotal = -1;
    for (int start = 0; start < count; ++start) {
        const int total = GreedyTotal(step, firstCost, count, start);
        if (bestTotal < 0 || total < bestTotal) {
            bestTotal = total;
            bestStart = start;
        }
    }
    return bestStart;
}

// ---- Weighing the orders ----

// The orders weighed, the first of them on a tie.
enum class Order : uint8_t {
    TopDown,        // the rows from the top
    FromPensRow,    // the rows round the screen from the pen's row (or the next that changed)
    CheapestNext,   // piece by piece, each the cheapest to start from the pen
    BestFirstNext,  // the same from the best first piece by CheapestStart
};

// What the orders need of a frame: its changed rows, and for the pieces the wanted cells.
struct Changes {
    const int* rows;
    int count;
    int fromPen = 0;  // the index in rows that FromPensRow starts at; 0: the same as TopDown
    Wanted wanted;
    Piece pieces[MaxPieces];
    int pieceCount = -1;   // -1: no pieces (a whole redraw, or too many)
    int start = -1;        // BestFirstNext's first piece, -1: not weighed
    int greedyFirst = -1;  // CheapestNext's first piece, where start is weighed
};

// Fills in what the orders need; nothing but the rows on a whole redraw.
void PrepareChanges(Changes& c, RendererState& state, const Frame& next, const Pen& pen,
                    bool whole) {
    if (whole)
        return;
    if (c.count > 0) {
        for (int k = 0; k < c.count; ++k)
            WantedRow(next, c.rows[k], state.mode, c.wanted.rows[c.rows[k] - 1]);
        c.pieceCount = FramePieces(state.shown, c.wanted, c.rows, c.count, pen, state.caps,
                                   state.mode, c.pieces);
    }
    if (pen.y != NoPen && c.count > 1) {
        while (c.fromPen < c.count && c.rows[c.fromPen] < pen.y)
            ++c.fromPen;
        c.fromPen %= c.count;
    }
    if (c.pieceCount > 1 && c.pieceCount <= MostStarts)
        c.start = CheapestStart(pen, state.shown, c.wanted, c.pieces, c.pieceCount, state.caps,
                                state.mode, c.greedyFirst);
}

// Whether an order is worth counting: it differs from those before it.
bool Weighed(const Changes& c, Order order) {
    switch (order) {
        case Order::TopDown:
            return true;
        case Order::FromPensRow:
            return c.fromPen != 0;
        case Order::CheapestNext:
            return c.pieceCount > 1;
        case Order::BestFirstNext:
            return c.start >= 0 && c.start != c.greedyFirst;
    }
    return false;
}

// Brings the changed rows up to date in the order given.
void Render(Out& out, Pen& pen, Screen& shown, const Changes& c, const RendererState& state,
            const Frame& next, Order order) {
    if (order == Order::CheapestNext || order == Order::BestFirstNext) {
        UpdatePieces(out, pen, shown, c.wanted, c.pieces, c.pieceCount,
                     order == Order::CheapestNext ? -1 : c.start, state.caps, state.mode);
    } else {
        UpdateRows(out, pen, shown, next, state, c.rows, c.count,
                   order == Order::TopDown ? 0 : c.fromPen);
    }
}

// The cheapest order, each counted on state.trial from the frame's pen.
Order CheapestOrder(const Changes& c, RendererState& state, const Frame& next, const Pen& pen) {
    Order chosen = Order::TopDown;
    size_t best = 0;
    for (Order order :
         {Order::TopDown, Order::FromPensRow, Order::CheapestNext, Order::BestFirstNext}) {
        if (!Weighed(c, order))
            continue;
        Out count{nullptr, *state.caps.glyphs};
        Pen trialPen = pen;
        // A trial touches only the changed rows: only they are brought to the scratch.
        Screen& trialShown = state.trial;
        for (int k = 0; k < c.count; ++k) {
            const size_t row = static_cast<size_t>(c.rows[k] - 1) * ScreenColumns;
            std::memcpy(&trialShown[row], &state.shown[row], ScreenColumns * sizeof(Look));
        }
        Render(count, trialPen, trialShown, c, state, next, order);
        if (order == Order::TopDown || count.length < best) {
            best = count.length;
            chosen = order;
        }
    }
    return chosen;
}

}  // namespace

void UpdateChangedRows(Out& out, Pen& pen, RendererState& state, const Frame& next,
                       const int* changed, int count, bool whole) {
    Changes c{changed, count};
    PrepareChanges(c, state, next, pen, whole);
    const bool weigh = c.pieceCount > 1 || c.fromPen != 0;
    const Order order = weigh ? CheapestOrder(c, state, next, pen) : Order::TopDown;
    Render(out, pen, state.shown, c, state, next, order);
}

}  // namespace render
