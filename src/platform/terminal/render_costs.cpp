#include "platform/terminal/render_costs.h"

#include <climits>

namespace render {

namespace {

// The fewest bytes a horizontal part from column `from` to x can take (HorizontalBytes): none in
// place, a return to the first column, else a byte a cell for backspaces or a write-through and
// three at least for any code.
int LeastAlongBytes(int from, int x) {
    if (from == x)
        return 0;
    if (x == 1)
        return 1;
    constexpr int LeastCodeBytes = 3;
    const int cells = from < x ? x - from : from - x;
    return cells < LeastCodeBytes ? cells : LeastCodeBytes;
}

}  // namespace

int StyleChangeBytes(int from, int to, ColourMode mode) {
    return StyleChangeLength(from, to, mode);
}

int WriteThroughBytes(const RowPainter& row, int from, int x, int most) {
    int bytes = 0;
    for (int cx = from; cx < x; ++cx) {
        const Look& cell = row.want[cx - 1];
        if (!Same(row.shown[cx - 1], cell, row.mode) || !Fits(row.pen.style, cell, row.mode))
            return -1;
        bytes += row.out.GlyphLength(cell.ch);
        if (bytes > most)
            return -1;
    }
    return bytes;
}

int VerticalBytes(const RowPainter& row, int from, Vertical& how) {
    const int y = row.y;
    const TerminalCapabilities& caps = row.caps;
    how = Vertical::None;
    if (from == y)
        return 0;
    int best = -1;
    const auto consider = [&](bool has, Vertical kind, int bytes) {
        // Ties keep the earlier candidate: four rows down cost 4 either way, and the line feeds
        // stay.
        if (has && (best < 0 || bytes < best)) {
            best = bytes;
            how = kind;
        }
    };
    if (y > from) {
        consider(true, Vertical::LineFeeds, y - from);
        consider(caps.cursorDown, Vertical::Down, CountedCodeBytes(y - from));
    } else {
        consider(caps.cursorUp, Vertical::Up, CountedCodeBytes(from - y));
        consider(caps.reverseIndex, Vertical::ReverseIndexes, 2 * (from - y));
    }
    consider(caps.rowAddress, Vertical::Row, CountedCodeBytes(y));
    return best;
}

int HorizontalBytes(const RowPainter& row, int from, int x, Horizontal& how) {
    const TerminalCapabilities& caps = row.caps;
    how = Horizontal::None;
    if (from == x)
        return 0;
    int best = -1;
    const auto consider = [&](bool has, Horizontal kind, int bytes) {
        if (has && bytes >= 0 && (best < 0 || bytes < best)) {
            best = bytes;
            how = kind;
        }
    };
    if (from < x) {
        consider(caps.cursorForward, Horizontal::Forward, CountedCodeBytes(x - from));
    } else {
        consider(caps.backspaceLeft, Horizontal::Backspaces, from - x);
        consider(caps.cursorBackward, Horizontal::Back, CountedCodeBytes(from - x));
    }
    consider(x == 1, Horizontal::Return, 1);
    consider(caps.columnAddress, Horizontal::Column, CountedCodeBytes(x));
    // The write-through, first of them all on a tie; it is counted only as far as it could win,
    // each cell a byte at the least.
    if (from < x && (best < 0 || x - from <= best)) {
        const int through = WriteThroughBytes(row, from, x, best < 0 ? INT_MAX : best);
        if (through >= 0) {
            best = through;
            how = Horizontal::Through;
        }
    }
    return best;
}

Move ChooseMove(const RowPainter& row, int x) {
    const Pen& pen = row.pen;
    const int y = row.y;
    Move best;
    if (pen.x == x && pen.y == y)
        return best;
    best.plan = Plan::Absolute;
    best.bytes = AbsoluteMoveBytes(x, y);
    if (pen.y == NoPen)
        return best;
    Vertical v;
    const int down = VerticalBytes(row, pen.y, v);
    if (down < 0)
        return best;
    // A shape that cannot come out cheaper than the best so far is not counted.
    const auto consider = [&](Plan plan, int first, int from) {
        if (first + down + LeastAlongBytes(from, x) >= best.bytes)
            return;
        Horizontal h;
        const int along = HorizontalBytes(row, from, x, h);
        if (along >= 0 && first + down + along < best.bytes)
            best = Move{plan, first + down + along, v, h};
    };
    if (pen.x != NoPen)
        consider(Plan::FromHere, 0, pen.x);
    consider(Plan::ReturnFirst, 1, 1);
    if (row.caps.columnAddress && x != 1) {
        const int column = CountedCodeBytes(x);
        if (column + down < best.bytes)
            best = Move{Plan::ColumnFirst, column + down, v, Horizontal::None};
    }
    return best;
}

}  // namespace render
