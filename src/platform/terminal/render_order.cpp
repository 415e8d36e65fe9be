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

// Row y's cells as the terminal shows them.
Look* ShownRow(Screen& shown, int y) {
    return &shown[static_cast<size_t>(y - 1) * ScreenColumns];
}

// ---- Piece by piece ----

// A frame's changes by row as the frame must look: the cells of each changed row, and each
// changed row's plans as weighed from the frame's first pen.
struct Wanted {
    Look rows[ScreenRows][ScreenColumns];
    RowChoice choices[ScreenRows];
};

// Brings the changed rows up to date, from changed[start] on round the screen.
void UpdateRows(Out& out, Pen& pen, Screen& shown, Wanted& wanted, const RendererState& state,
                const int* changed, int count, int start) {
    for (int k = 0; k < count; ++k) {
        const int y = changed[(start + k) % count];
        UpdateRowByChoice(out, pen, ShownRow(shown, y), wanted.rows[y - 1], y,
                          wanted.choices[y - 1], state.caps, state.mode);
    }
}

// A piece of a frame's changes, for taking them in the cheapest order: a row whose cheapest
// plan is a shift, whole (its plans weighed again as in UpdateRow), or a span of changed cells
// of one row that the pen takes in one style, with at most a few unchanged cells between them.
// start: the first cell it changes; end: where the pen stands after it, as the cost model sees it
// (EstimateEnds).
struct Piece {
    int8_t y = 0;
    int8_t first = 0;
    int8_t last = 0;
    int8_t start = 0;
    bool wholeRow = false;
    Pen end;
};

// More pieces than this are taken row by row: the order's search grows with their square.
constexpr int MaxPieces = MostOrderedPieces;

// Up to this many pieces every one is weighed as the first, on a table of every piece after
// every other.
constexpr int MostStarts = 8;

// Adds the spans of changed cells of one row, each of one style with at most a few unchanged
// cells between its changes. False when there are more than MaxPieces.
bool AddSpans(const Look* row, const Look* want, int y, ColourMode mode, Piece* pieces, int& n) {
    constexpr int MostCellsBetween = 3;  // a write-through of these is no dearer than a move
    int open = 0;                        // the index after the piece being built, 0: none
    for (int x = FirstChange(row, want, 1, ScreenColumns, mode); x <= ScreenColumns;
         x = FirstChange(row, want, x + 1, ScreenColumns, mode)) {
        if (open != 0) {
            Piece& p = pieces[open - 1];
            if (x - p.last - 1 <= MostCellsBetween && want[x - 1].style == want[p.last - 1].style) {
                p.last = static_cast<int8_t>(x);
                continue;
            }
        }
        if (n == MaxPieces)
            return false;
        const auto at = static_cast<int8_t>(x);
        pieces[n++] = Piece{static_cast<int8_t>(y), at, at, at, false, Pen{}};
        open = n;
    }
    return true;
}

// The pieces of the changed rows, or -1 when there are more than MaxPieces. A row taken whole
// has its end from the trial of its plans.
int FramePieces(Screen& shown, Wanted& wanted, const int* changed, int count, const Pen& pen,
                const TerminalCapabilities& caps, ColourMode mode, Piece* pieces) {
    int n = 0;
    for (int k = 0; k < count; ++k) {
        const int y = changed[k];
        const Look* row = ShownRow(shown, y);
        const Look* want = wanted.rows[y - 1];
        // A row is taken whole where a shift is its cheapest plan from the frame's first pen.
        RowChoice& choice = wanted.choices[y - 1];
        Pen end;
        WeighRow(choice, pen, row, want, y, caps, mode, &end);
        const int best = choice.best;
        if (best != 0) {
            if (n == MaxPieces)
                return -1;
            const int start = FirstChange(row, want, 1, ScreenColumns - 1, mode);
            pieces[n++] = Piece{static_cast<int8_t>(y),     1,    ScreenColumns,
                                static_cast<int8_t>(start), true, end};
            continue;
        }
        if (!AddSpans(row, want, y, mode, pieces, n))
            return -1;
    }
    return n;
}

// What starting a piece costs from the pen: the move to its first cell and, for a span, the
// colour codes its first cell needs. The rest of a piece costs about the same whatever comes
// before it, so the starts are what an order changes. (Pricing also the cell a row's shift
// leaves blank in the pen's background, painted again where that is not what it must show,
// came out 1.6 bytes a second dearer over the standard run: the row's plans are weighed again
// from the pen they meet, and take that cell into account themselves.)
int PieceCost(const Piece& piece, const Pen& pen, Screen& shown, const Wanted& wanted,
              const TerminalCapabilities& caps, ColourMode mode) {
    Out count{nullptr, *caps.glyphs};
    Pen p = pen;
    const Look* want = wanted.rows[piece.y - 1];
    const RowPainter row{count, p, ShownRow(shown, piece.y), want, piece.y, caps, mode};
    const int first = piece.start;
    int bytes = ChooseMove(row, first).bytes;
    if (!piece.wholeRow) {
        const Look& cell = want[first - 1];
        if (!Fits(pen.style, cell, mode))
            bytes += StyleChangeBytes(pen.style, StyleFor(pen.style, cell, mode), mode);
    }
    return bytes;
}

// Where each span leaves the pen, without painting it: after its last cell, in that cell's
// style, or at the start of its last run where that is blanks an erase writes more cheaply (an
// erase leaves the pen where it was). A row taken whole has its end already.
void EstimateEnds(Piece* pieces, int count, Screen& shown, const Wanted& wanted,
                  const TerminalCapabilities& caps, ColourMode mode) {
    for (int i = 0; i < count; ++i) {
        Piece& piece = pieces[i];
        if (piece.wholeRow)
            continue;
        const Look* row = ShownRow(shown, piece.y);
        const Look* want = wanted.rows[piece.y - 1];
        const int last = piece.last;
        const Look& cell = want[last - 1];
        piece.end = Pen{last == ScreenColumns ? NoPen : last + 1, piece.y, cell.style};
        if (!caps.eraseChars || !IsBlank(cell))
            continue;
        int start = last;
        while (start > piece.first && !Same(row[start - 2], want[start - 2], mode) &&
               Alike(want[start - 2], cell, mode))
            --start;
        const int n = last - start + 1;
        const Look erased = ErasedCell(cell.style, caps, mode);
        const int erase = CountedCodeBytes(n);
        const bool repeatCheaper = caps.repeatChar && n >= 2 && 1 + CountedCodeBytes(n - 1) < erase;
        if (erased.ch != 0 && Fits(erased.style, cell, mode) && erase <= n && !repeatCheaper)
            piece.end.x = start;
    }
}

// Brings one piece up to date.
void PaintPiece(Out& out, Pen& pen, Look* shown, Wanted& wanted, const Piece& piece,
                const TerminalCapabilities& caps, ColourMode mode) {
    const Look* want = wanted.rows[piece.y - 1];
    if (piece.wholeRow) {
        UpdateRowByChoice(out, pen, shown, want, piece.y, wanted.choices[piece.y - 1], caps, mode);
    } else {
        RowPainter row{out, pen, shown, want, piece.y, caps, mode};
        Paint(row, piece.first, piece.last);
    }
}

// ---- Weighing the orders by the cost model ----

// The orders weighed, the first of them on a tie: the rows from the top; round the screen from
// the pen's row (or the next that changed); piece by piece, each the cheapest to start from where
// the last left the pen; the same from each other first piece.
//
// An order as it is painted: row by row from changed[first] round the screen, or piece by piece
// from pieces[first], each after it the cheapest to start from where the pen then stands.
struct Way {
    bool byRows = true;
    int first = 0;
};

// The orders counted on trial where the model cannot tell them apart: its two cheapest, where
// they are at most MostTrialGap bytes apart. The model prices only the pieces' starts, and its
// errors are of about a move's or a colour code's bytes.
constexpr int TrialWays = 2;
constexpr int MostTrialGap = 2;

// The cheapest orders by the cost model and their totals, the cheapest first (count of them, 1
// to TrialWays; the first taken of those of the same total first).
struct Ranked {
    Way ways[TrialWays];
    int totals[TrialWays] = {};
    int count = 0;

    // Takes an order in among the cheapest (after those of the same total).
    void Consider(int total, Way way) {
        int at = count < TrialWays ? count++ : TrialWays;
        if (at == TrialWays && total >= totals[TrialWays - 1])
            return;
        if (at == TrialWays)
            at = TrialWays - 1;
        while (at > 0 && totals[at - 1] > total) {
            ways[at] = ways[at - 1];
            totals[at] = totals[at - 1];
            --at;
        }
        ways[at] = way;
        totals[at] = total;
    }
};

// The starts of one frame's pieces: from the frame's pen (first) and, up to MostStarts pieces,
// from the end of every piece (step[i][j]: piece j after piece i).
struct Starts {
    int first[MaxPieces];
    int step[MostStarts][MostStarts];
    bool table = false;  // step filled in
};

// What starting piece j after piece i costs (i < 0: from the frame's pen).
int StartCost(const Starts& starts, const Piece* pieces, int i, int j, Screen& shown,
              const Wanted& wanted, const TerminalCapabilities& caps, ColourMode mode) {
    if (i < 0)
        return starts.first[j];
    if (starts.table)
        return starts.step[i][j];
    return PieceCost(pieces[j], pieces[i].end, shown, wanted, caps, mode);
}

// The order that takes piece `start` first and then each time the piece cheapest to start after
// the last (the first of them on a tie), into order; its total of starts.
int Greedy(const Starts& starts, const Piece* pieces, int count, int start, Screen& shown,
           const Wanted& wanted, const TerminalCapabilities& caps, ColourMode mode,
           uint8_t* order) {
    bool done[MaxPieces] = {};
    done[start] = true;
    order[0] = static_cast<uint8_t>(start);
    int at = start;
    int total = starts.first[start];
    for (int taken = 1; taken < count; ++taken) {
        int next = -1;
        int nextCost = 0;
        for (int j = 0; j < count; ++j) {
            if (done[j])
                continue;
            const int cost = StartCost(starts, pieces, at, j, shown, wanted, caps, mode);
            if (next < 0 || cost < nextCost) {
                next = j;
                nextCost = cost;
            }
        }
        total += nextCost;
        done[next] = true;
        order[taken] = static_cast<uint8_t>(next);
        at = next;
    }
    return total;
}

// The pieces in order from `from` round to the end and on from the first, into order; its total.
int Round(const Starts& starts, const Piece* pieces, int count, int from, Screen& shown,
          const Wanted& wanted, const TerminalCapabilities& caps, ColourMode mode, uint8_t* order) {
    int total = 0;
    for (int k = 0; k < count; ++k) {
        const int j = (from + k) % count;
        order[k] = static_cast<uint8_t>(j);
        total += k == 0 ? starts.first[j]
                        : StartCost(starts, pieces, order[k - 1], j, shown, wanted, caps, mode);
    }
    return total;
}

// The two cheapest of the orders by the cost model: each piece priced by its start alone
// (PieceCost) from where the one before it leaves the pen (EstimateEnds), none of them painted.
// changed: the changed rows (rows of them); count is 2 to MaxPieces.
// The starts it priced are left in starts.
Ranked RankOrders(const Pen& pen, Piece* pieces, int count, Screen& shown, const Wanted& wanted,
                  const int* changed, int rows, const TerminalCapabilities& caps, ColourMode mode,
                  Starts& starts) {
    EstimateEnds(pieces, count, shown, wanted, caps, mode);
    starts.table = false;
    int cheapestFirst = 0;
    for (int j = 0; j < count; ++j) {
        starts.first[j] = PieceCost(pieces[j], pen, shown, wanted, caps, mode);
        if (starts.first[j] < starts.first[cheapestFirst])
            cheapestFirst = j;
    }
    if (count <= MostStarts) {
        for (int i = 0; i < count; ++i) {
            for (int j = 0; j < count; ++j)
                starts.step[i][j] =
                    i == j ? 0 : PieceCost(pieces[j], pieces[i].end, shown, wanted, caps, mode);
        }
        starts.table = true;
    }
    uint8_t trial[MaxPieces];
    Ranked ranked;
    ranked.Consider(Round(starts, pieces, count, 0, shown, wanted, caps, mode, trial), Way{});
    const auto consider = [&](int total, Way way) { ranked.Consider(total, way); };
    int fromPen = 0;
    while (pen.y != NoPen && fromPen < count && pieces[fromPen].y < pen.y)
        ++fromPen;
    if (fromPen % count != 0) {
        int start = 0;
        while (start < rows && changed[start] < pieces[fromPen].y)
            ++start;
        consider(Round(starts, pieces, count, fromPen, shown, wanted, caps, mode, trial),
                 Way{true, start});
    }
    consider(Greedy(starts, pieces, count, cheapestFirst, shown, wanted, caps, mode, trial),
             Way{false, cheapestFirst});
    for (int start = 0; starts.table && start < count; ++start) {
        if (start != cheapestFirst) {
            consider(Greedy(starts, pieces, count, start, shown, wanted, caps, mode, trial),
                     Way{false, start});
        }
    }
    return ranked;
}

// ---- Row by row, where the pieces are too many ----

// Brings the changed rows up to date top-down or round the screen from the pen's row, whichever
// is cheaper, counted on state.trial.
void UpdateRowsCheapest(Out& out, Pen& pen, RendererState& state, Wanted& wanted,
                        const int* changed, int count) {
    int fromPen = 0;
    if (pen.y != NoPen && count > 1) {
        while (fromPen < count && changed[fromPen] < pen.y)
            ++fromPen;
        fromPen %= count;
    }
    int start = 0;
    if (fromPen != 0) {
        size_t bytes[2] = {};
        for (int k = 0; k < 2; ++k) {
            Out trialOut{nullptr, *state.caps.glyphs};
            Pen trialPen = pen;
            for (int r = 0; r < count; ++r) {
                std::memcpy(ShownRow(state.trial, changed[r]), ShownRow(state.shown, changed[r]),
                            ScreenColumns * sizeof(Look));
            }
            UpdateRows(trialOut, trialPen, state.trial, wanted, state, changed, count,
                       k == 0 ? 0 : fromPen);
            bytes[k] = trialOut.length;
        }
        start = bytes[1] < bytes[0] ? fromPen : 0;
    }
    UpdateRows(out, pen, state.shown, wanted, state, changed, count, start);
}

// Brings the changed rows up to date on screen in the order given. starts: as RankOrders priced
// them on the cells as they were.
void PaintWay(Out& out, Pen& pen, Screen& screen, Wanted& wanted, const RendererState& state,
              const int* changed, int count, const Piece* pieces, int pieceCount,
              const Starts& starts, Way way) {
    if (way.byRows) {
        UpdateRows(out, pen, screen, wanted, state, changed, count, way.first);
        return;
    }
    // Piece by piece: the first as given, then each time the piece cheapest to start from where
    // the pen stands now, on the cells as they are now (the first of them on a tie). A start
    // costs what the table of starts says where the pen stands where the model put it after the
    // piece just painted and nothing on the piece's row has been painted yet (what a start costs
    // depends on the pen and the cells of its own row alone).
    bool done[MaxPieces] = {};
    bool painted[ScreenRows + 1] = {};
    int at = way.first;
    for (int taken = 0; taken < pieceCount; ++taken) {
        if (taken > 0) {
            const int last = at;
            const bool asPriced = starts.table && pen == pieces[last].end;
            at = -1;
            int nextCost = 0;
            for (int i = 0; i < pieceCount; ++i) {
                if (done[i])
                    continue;
                const int cost =
                    asPriced && !painted[pieces[i].y]
                        ? starts.step[last][i]
                        : PieceCost(pieces[i], pen, screen, wanted, state.caps, state.mode);
                if (at < 0 || cost < nextCost) {
                    at = i;
                    nextCost = cost;
                }
            }
        }
        done[at] = true;
        const Piece& piece = pieces[at];
        painted[piece.y] = true;
        PaintPiece(out, pen, ShownRow(screen, piece.y), wanted, piece, state.caps, state.mode);
    }
}

}  // namespace

// The order of a frame's pieces is weighed only where orders can differ (more than one piece),
// by the cost model; where its two cheapest orders are a close call, both are counted on trial.
void UpdateChangedRows(Out& out, Pen& pen, RendererState& state, const Frame& next,
                       const int* changed, int count, bool whole) {
    Wanted wanted;
    for (int k = 0; k < count; ++k) {
        const int y = changed[k];
        WantedRow(next, y, state.mode, wanted.rows[y - 1]);
        MatchShown(ShownRow(state.shown, y), wanted.rows[y - 1], state.mode);
    }
    if (whole || count == 0) {
        UpdateRows(out, pen, state.shown, wanted, state, changed, count, 0);
        return;
    }
    Piece pieces[MaxPieces];
    const int pieceCount =
        FramePieces(state.shown, wanted, changed, count, pen, state.caps, state.mode, pieces);
    if (pieceCount < 0) {
        UpdateRowsCheapest(out, pen, state, wanted, changed, count);
        return;
    }
    if (pieceCount < 2) {
        UpdateRows(out, pen, state.shown, wanted, state, changed, count, 0);
        return;
    }
    Starts starts;
    const Ranked ranked = RankOrders(pen, pieces, pieceCount, state.shown, wanted, changed, count,
                                     state.caps, state.mode, starts);
    if (ranked.count == 1 || ranked.totals[1] - ranked.totals[0] > MostTrialGap) {
        PaintWay(out, pen, state.shown, wanted, state, changed, count, pieces, pieceCount, starts,
                 ranked.ways[0]);
        return;
    }
    // A close call: the runner-up is counted on state.trial, as it comes out in bytes, then the
    // model's cheapest painted; where the runner-up came out shorter, the rows and their plans
    // are put back as they were and it is painted instead.
    Look before[ScreenRows][ScreenColumns];
    RowChoice choices[ScreenRows];
    for (int r = 0; r < count; ++r) {
        const int y = changed[r];
        std::memcpy(before[y - 1], ShownRow(state.shown, y), sizeof before[0]);
        choices[y - 1] = wanted.choices[y - 1];
    }
    const auto restore = [&](Screen& screen) {
        for (int r = 0; r < count; ++r) {
            const int y = changed[r];
            std::memcpy(ShownRow(screen, y), before[y - 1], sizeof before[0]);
            wanted.choices[y - 1] = choices[y - 1];
        }
    };
    int shortest = 0;
    size_t shortestBytes = 0;
    for (int k = 1; k < ranked.count; ++k) {
        restore(state.trial);
        Out trialOut{nullptr, *state.caps.glyphs};
        Pen trialPen = pen;
        PaintWay(trialOut, trialPen, state.trial, wanted, state, changed, count, pieces, pieceCount,
                 starts, ranked.ways[k]);
        if (shortest == 0 || trialOut.length < shortestBytes) {
            shortest = k;
            shortestBytes = trialOut.length;
        }
    }
    for (int r = 0; r < count; ++r)
        wanted.choices[changed[r] - 1] = choices[changed[r] - 1];
    const size_t start = out.length;
    const Pen from = pen;
    PaintWay(out, pen, state.shown, wanted, state, changed, count, pieces, pieceCount, starts,
             ranked.ways[0]);
    if (shortestBytes >= out.length - start)
        return;
    out.length = start;
    pen = from;
    restore(state.shown);
    PaintWay(out, pen, state.shown, wanted, state, changed, count, pieces, pieceCount, starts,
             ranked.ways[shortest]);
}

}  // namespace render
