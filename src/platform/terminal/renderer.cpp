#include "platform/terminal/renderer.h"

#include <charconv>
#include <cstring>

#include "base/cp866.h"
#include "base/text.h"

namespace {

// CGA palette, index 0 to 15, as 24-bit colour. Colour 6 is brown (AA5500), not dark yellow.
constexpr uint32_t CgaPalette[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// CGA orders its colour bits blue, green, red; ANSI orders them red, green, blue.
constexpr uint8_t CgaToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr uint8_t BlinkBit = 0x80;

// Monochrome styles: what is left of an attribute without colour.
constexpr uint8_t StyleBold = 0x01;
constexpr uint8_t StyleReverse = 0x02;
constexpr uint8_t StyleBlink = 0x04;

constexpr int NoPen = -1;  // the terminal's pen colour or place is not known

uint8_t Foreground(uint8_t attr) {
    return attr & 0x0F;
}
uint8_t Background(uint8_t attr) {
    return (attr >> 4) & 0x07;
}

Look LookOf(uint8_t ch, uint8_t attr, ColourMode mode) {
    if (ch == 0x00)
        ch = ' ';  // the PC shows 00h as a blank
    if (mode != ColourMode::Monochrome)
        return Look{ch, attr};
    // Without colour, text in its own background's colour would show although the PC hides it.
    if (Foreground(attr) == Background(attr))
        ch = ' ';
    uint8_t style = 0;
    if (Foreground(attr) >= 8)
        style |= StyleBold;
    if (Background(attr) != 0)
        style |= StyleReverse;
    if ((attr & BlinkBit) != 0)
        style |= StyleBlink;
    return Look{ch, style};
}

// Each glyph's UTF-8 form, as the code page's own conversion gives it.
GlyphTable MakeUtf8Glyphs() {
    GlyphTable t{};
    for (size_t b = 0; b < t.size(); ++b) {
        char utf8[4];
        const int n = Cp866ToUtf8(static_cast<uint8_t>(b), utf8);
        t[b].length = static_cast<uint8_t>(n);
        for (int i = 0; i < n && i < static_cast<int>(sizeof t[b].bytes); ++i)
            t[b].bytes[i] = utf8[i];
    }
    return t;
}

// Appends to a fixed buffer; the callers size it by MaxFrameBytes, so it never fills. With no
// buffer it only counts, for weighing one way against another. Glyphs go out as the terminal's
// table of glyph bytes says, the one place where they are looked up.
struct Out {
    char* data;
    const GlyphTable& glyphs;
    size_t length = 0;

    void Put(char c) {
        if (data != nullptr)
            data[length] = c;
        ++length;
    }
    void Put(const char* s) {
        while (*s != '\0')
            Put(*s++);
    }
    void Number(int value) {
        char digits[11];  // -2,147,483,648 has 11 characters
        const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        for (const char* d = digits; d < end; ++d)
            Put(*d);
    }
    void Glyph(uint8_t ch) {
        const GlyphBytes& g = glyphs[ch];
        for (int i = 0; i < g.length; ++i)
            Put(g.bytes[i]);
    }
    int GlyphLength(uint8_t ch) const { return glyphs[ch].length; }
};

// Joins the parameters of one SGR code with semicolons.
struct Sgr {
    Out& out;
    bool open = false;

    void Param(int value) {
        out.Put(open ? ";" : "\x1b[");
        open = true;
        out.Number(value);
    }
    void Rgb(int selector, uint32_t rgb) {
        Param(selector);
        Param(2);
        Param(static_cast<int>(rgb >> 16));
        Param(static_cast<int>((rgb >> 8) & 0xFF));
        Param(static_cast<int>(rgb & 0xFF));
    }
    void Close() {
        if (open)
            out.Put('m');
    }
};

void ForegroundCode(Sgr& sgr, uint8_t fg, ColourMode mode) {
    if (mode == ColourMode::TrueColour) {
        sgr.Rgb(38, CgaPalette[fg]);
    } else {
        sgr.Param((fg >= 8 ? 90 : 30) + CgaToAnsi[fg & 7]);
    }
}

void BackgroundCode(Sgr& sgr, uint8_t bg, ColourMode mode) {
    if (mode == ColourMode::TrueColour) {
        sgr.Rgb(48, CgaPalette[bg]);
    } else {
        sgr.Param(40 + CgaToAnsi[bg]);
    }
}

// The colour codes that take the pen from style `from` (NoPen: unknown) to style `to`: only the
// parts that change.
void ColourChange(Out& out, int from, uint8_t to, ColourMode mode) {
    Sgr sgr{out};
    const bool known = from != NoPen;
    const auto was = static_cast<uint8_t>(known ? from : 0);
    if (!known)
        sgr.Param(0);
    if ((to & BlinkBit) != 0 && (!known || (was & BlinkBit) == 0))
        sgr.Param(5);
    if ((to & BlinkBit) == 0 && known && (was & BlinkBit) != 0)
        sgr.Param(25);
    if (!known || Foreground(was) != Foreground(to))
        ForegroundCode(sgr, Foreground(to), mode);
    if (!known || Background(was) != Background(to))
        BackgroundCode(sgr, Background(to), mode);
    sgr.Close();
}

void MonochromeChange(Out& out, int from, uint8_t to) {
    Sgr sgr{out};
    const bool known = from != NoPen;
    const auto was = static_cast<uint8_t>(known ? from : 0);
    if (!known)
        sgr.Param(0);
    const auto turned = [&](uint8_t bit, bool on) {
        return ((to & bit) != 0) == on && (!known || ((was & bit) != 0) != on);
    };
    if (turned(StyleBold, true))
        sgr.Param(1);
    if (turned(StyleBold, false) && known)
        sgr.Param(22);
    if (turned(StyleReverse, true))
        sgr.Param(7);
    if (turned(StyleReverse, false) && known)
        sgr.Param(27);
    if (turned(StyleBlink, true))
        sgr.Param(5);
    if (turned(StyleBlink, false) && known)
        sgr.Param(25);
    sgr.Close();
}

// The codes that take the pen from style `from` (NoPen: unknown) to another style.
void StyleChange(Out& out, int from, int to, ColourMode mode) {
    if (mode == ColourMode::Monochrome) {
        MonochromeChange(out, from, static_cast<uint8_t>(to));
    } else {
        ColourChange(out, from, static_cast<uint8_t>(to), mode);
    }
}

// ---- Blanks: a space shows only its background ----

bool IsBlank(const Look& look) {
    return look.ch == ' ';
}

// What of a blank's style shows: its background (blink too, which some terminals show as a
// bright background); in monochrome its reverse and blink.
uint8_t BlankKey(int style, ColourMode mode) {
    const auto s = static_cast<uint8_t>(style);
    if (mode == ColourMode::Monochrome)
        return s & (StyleReverse | StyleBlink);
    return s & 0xF0;
}

// The terminal's cell already shows what is wanted. An unknown cell (glyph 00h) never does.
bool Same(const Look& shown, const Look& want, ColourMode mode) {
    if (shown.ch == 0)
        return false;
    if (shown == want)
        return true;
    return IsBlank(shown) && IsBlank(want) &&
           BlankKey(shown.style, mode) == BlankKey(want.style, mode);
}

// A glyph written with the pen in this style shows what is wanted.
bool Fits(int penStyle, const Look& want, ColourMode mode) {
    if (penStyle == NoPen)
        return false;
    if (penStyle == want.style)
        return true;
    return IsBlank(want) && BlankKey(penStyle, mode) == BlankKey(want.style, mode);
}

// The style to take for writing the wanted cell: for a blank only its visible part changes, so
// the colour codes stay short.
int StyleFor(int penStyle, const Look& want, ColourMode mode) {
    if (penStyle == NoPen || !IsBlank(want))
        return want.style;
    if (mode == ColourMode::Monochrome)
        return (penStyle & StyleBold) | (want.style & (StyleReverse | StyleBlink));
    return (penStyle & 0x0F) | (want.style & 0xF0);
}

// Two cells of a run that one repeated glyph can write.
bool Alike(const Look& a, const Look& b, ColourMode mode) {
    if (a == b)
        return true;
    return IsBlank(a) && IsBlank(b) && BlankKey(a.style, mode) == BlankKey(b.style, mode);
}

constexpr Look UnknownCell{0, 0};

// What an erased, inserted or pulled-in cell shows when the pen has this style: a blank in the
// pen's background where the terminal erases in it (bce), with no blink, bold or reverse; else
// nothing the renderer can rely on. Without colour the pen's background is the terminal's own
// either way, but how a reversed pen erases differs between terminals.
Look ErasedCell(int penStyle, const TerminalCapabilities& caps, ColourMode mode) {
    if (penStyle == NoPen)
        return UnknownCell;
    if (mode == ColourMode::Monochrome)
        return (penStyle & StyleReverse) != 0 ? UnknownCell : Look{' ', 0};
    if (!caps.backColourErase)
        return UnknownCell;
    return Look{' ', static_cast<uint8_t>((penStyle & 0x70) | 0x07)};
}

int DigitCount(int value) {
    int n = 1;
    while (value >= 10) {
        value /= 10;
        ++n;
    }
    return n;
}

// Bytes of CSI n F with the parameter left out where it is the default 1.
int CountedCodeBytes(int n) {
    return 3 + (n == 1 ? 0 : DigitCount(n));
}

// ---- One row ----

// The terminal's pen while a frame is written: its place (1-based; x unknown after the last
// column, where the wrap is pending) and style.
struct Pen {
    int x = NoPen;
    int y = NoPen;
    int style = NoPen;
};

// Writes one row: the pen, the row as the terminal shows it, the row as it must look.
struct RowPainter {
    Out& out;
    Pen& pen;
    Look* shown;
    const Look* want;
    int y;
    const TerminalCapabilities& caps;
    ColourMode mode;

    void CountedCode(int n, char final) {
        out.Put("\x1b[");
        if (n != 1)
            out.Number(n);
        out.Put(final);
    }

    // The cursor's position; a parameter that is the default 1 is left out (an empty first one
    // stands for row 1, as in every ANSI terminal).
    void MoveTo(int x, int row) {
        out.Put("\x1b[");
        if (row != 1)
            out.Number(row);
        if (x != 1) {
            out.Put(';');
            out.Number(x);
        }
        out.Put('H');
    }

    // Bytes of writing the cells from column `from` up to x again, or -1 when one of them would
    // not show what it must with the pen's style.
    int WriteThroughBytes(int from, int x) const {
        int bytes = 0;
        for (int cx = from; cx < x; ++cx) {
            const Look& cell = want[cx - 1];
            if (!Same(shown[cx - 1], cell, mode) || !Fits(pen.style, cell, mode))
                return -1;
            bytes += out.GlyphLength(cell.ch);
        }
        return bytes;
    }

    // Ways to reach the row, the column kept, and to reach the column on the row.
    enum class Vertical : uint8_t { None, LineFeeds, Down, Up, ReverseIndexes, Row };
    enum class Horizontal : uint8_t { None, Through, Forward, Backspaces, Back, Return, Column };

    // The cheapest vertical part from row `from` to the pen's row y: line feeds (the terminal's
    // output is raw, so a line feed keeps the column; every terminal has it), down or up by a
    // count, reverse indexes (each one row up; the screen scrolls only from the top row, which
    // an upward move never leaves), or the row's address. -1 when the terminal has none.
    int VerticalBytes(int from, Vertical& how) const {
        how = Vertical::None;
        if (from == y)
            return 0;
        int best = -1;
        const auto consider = [&](bool has, Vertical kind, int bytes) {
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

    // The cheapest horizontal part on the pen's row from column `from` to x. The write-through
    // writes the cells in between again, when each already shows what it must and the pen's
    // style shows it too.
    int HorizontalBytes(int from, int x, Horizontal& how) const {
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
            consider(true, Horizontal::Through, WriteThroughBytes(from, x));
            consider(caps.cursorForward, Horizontal::Forward, CountedCodeBytes(x - from));
        } else {
            consider(caps.backspaceLeft, Horizontal::Backspaces, from - x);
            consider(caps.cursorBackward, Horizontal::Back, CountedCodeBytes(from - x));
        }
        consider(x == 1, Horizontal::Return, 1);
        consider(caps.columnAddress, Horizontal::Column, CountedCodeBytes(x));
        return best;
    }

    void EmitVertical(Vertical how, int from) {
        switch (how) {
            case Vertical::None:
                break;
            case Vertical::LineFeeds:
                for (int row = from; row < y; ++row)
                    out.Put('\n');
                break;
            case Vertical::Down:
                CountedCode(y - from, 'B');
                break;
            case Vertical::Up:
                CountedCode(from - y, 'A');
                break;
            case Vertical::ReverseIndexes:
                for (int row = from; row > y; --row)
                    out.Put("\x1bM");
                break;
            case Vertical::Row:
                CountedCode(y, 'd');
                break;
        }
    }

    void EmitHorizontal(Horizontal how, int from, int x) {
        switch (how) {
            case Horizontal::None:
                break;
            case Horizontal::Through:
                for (int cx = from; cx < x; ++cx) {
                    out.Glyph(want[cx - 1].ch);
                    shown[cx - 1] = Look{want[cx - 1].ch, static_cast<uint8_t>(pen.style)};
                }
                break;
            case Horizontal::Forward:
                CountedCode(x - from, 'C');
                break;
            case Horizontal::Backspaces:
                for (int cx = from; cx > x; --cx)
                    out.Put('\b');
                break;
            case Horizontal::Back:
                CountedCode(from - x, 'D');
                break;
            case Horizontal::Return:
                out.Put('\r');
                break;
            case Horizontal::Column:
                CountedCode(x, 'G');
                break;
        }
    }

    enum class Plan : uint8_t { None, Absolute, FromHere, ReturnFirst, ColumnFirst };
    struct Move {
        Plan plan = Plan::None;
        int bytes = 0;
        Vertical vertical = Vertical::None;
        Horizontal horizontal = Horizontal::None;
    };

    // The cheapest way from the pen's place to (x, y) of those the terminal has: nothing when
    // already there; else a vertical part and a horizontal part (from the pen's column, or after
    // a carriage return, or with the column's address first), or an absolute move. From a
    // pending wrap only the moves that set the column are sure in every terminal, so the
    // relative ones wait until one of those has been made.
    Move ChooseMove(int x) const {
        Move best;
        if (pen.x == x && pen.y == y)
            return best;
        best.plan = Plan::Absolute;
        best.bytes = 3 + (y == 1 ? 0 : DigitCount(y)) + (x == 1 ? 0 : 1 + DigitCount(x));
        if (pen.y == NoPen)
            return best;
        Vertical v;
        const int down = VerticalBytes(pen.y, v);
        if (down < 0)
            return best;
        const auto consider = [&](Plan plan, int first, int from) {
            Horizontal h;
            const int along = HorizontalBytes(from, x, h);
            if (along >= 0 && first + down + along < best.bytes)
                best = Move{plan, first + down + along, v, h};
        };
        if (pen.x != NoPen)
            consider(Plan::FromHere, 0, pen.x);
        consider(Plan::ReturnFirst, 1, 1);
        if (caps.columnAddress && x != 1) {
            const int column = CountedCodeBytes(x);
            if (column + down < best.bytes)
                best = Move{Plan::ColumnFirst, column + down, v, Horizontal::None};
        }
        return best;
    }

    void PlacePen(int x) {
        const Move move = ChooseMove(x);
        switch (move.plan) {
            case Plan::None:
                return;
            case Plan::Absolute:
                MoveTo(x, y);
                break;
            case Plan::FromHere:
                EmitVertical(move.vertical, pen.y);
                EmitHorizontal(move.horizontal, pen.x, x);
                break;
            case Plan::ReturnFirst:
                out.Put('\r');
                EmitVertical(move.vertical, pen.y);
                EmitHorizontal(move.horizontal, 1, x);
                break;
            case Plan::ColumnFirst:
                CountedCode(x, 'G');
                EmitVertical(move.vertical, pen.y);
                break;
        }
        pen.x = x;
        pen.y = y;
    }

    void SetStyle(int style) {
        if (pen.style == style)
            return;
        StyleChange(out, pen.style, style, mode);
        pen.style = style;
    }

    // Delete character (pullLeft: CSI P) or insert character (CSI @) at column x: the rest of
    // the row moves, and the cell that comes free shows the erased cell.
    void Shift(int x, bool pullLeft) {
        PlacePen(x);
        const Look fill = ErasedCell(pen.style, caps, mode);
        if (pullLeft) {
            out.Put("\x1b[P");
            for (int cx = x; cx < ScreenColumns; ++cx)
                shown[cx - 1] = shown[cx];
            shown[ScreenColumns - 1] = fill;
        } else {
            out.Put("\x1b[@");
            for (int cx = ScreenColumns; cx > x; --cx)
                shown[cx - 1] = shown[cx - 2];
            shown[x - 1] = fill;
        }
    }

    // The first changed cell after column x, or 0.
    int NextChange(int x) const {
        for (int cx = x + 1; cx <= ScreenColumns; ++cx) {
            if (!Same(shown[cx - 1], want[cx - 1], mode))
                return cx;
        }
        return 0;
    }

    // Brings every changed cell of the row up to date. Each run of cells that one glyph can
    // write goes out as plain glyphs, as one glyph and a repeat, or (blanks) as an erase that
    // leaves the pen where it was, whichever costs least.
    void Paint(int from = 1, int to = ScreenColumns) {
        int x = from;
        while (x <= to) {
            if (Same(shown[x - 1], want[x - 1], mode)) {
                ++x;
                continue;
            }
            const Look& cell = want[x - 1];
            int end = x;
            while (end < to && Alike(want[end], cell, mode))
                ++end;
            int last = end;
            while (last > x && Same(shown[last - 1], want[last - 1], mode))
                --last;
            const int n = last - x + 1;
            PlacePen(x);
            const int style =
                Fits(pen.style, cell, mode) ? pen.style : StyleFor(pen.style, cell, mode);
            const int glyph = out.GlyphLength(cell.ch);
            constexpr int Never = 1 << 20;
            const int plain = n * glyph;
            const int repeat = caps.repeatChar && n >= 2 ? glyph + CountedCodeBytes(n - 1) : Never;
            int erase = Never;
            const Look erased = ErasedCell(style, caps, mode);
            if (caps.eraseChars && IsBlank(cell) && erased.ch != 0 &&
                Fits(erased.style, cell, mode)) {
                erase = CountedCodeBytes(n);
                const int after = NextChange(last);
                if (after != 0) {
                    // An erase leaves the pen at x; the other ways leave it after the run.
                    erase += CountedCodeBytes(after - x);
                    if (after > last + 1)
                        erase -= CountedCodeBytes(after - last - 1);
                }
            }
            SetStyle(style);
            // On a tie the erase, which leaves the pen at the run's start: text tends to begin
            // in the same column on the rows below (labels, a table's column).
            if (erase <= plain && erase < repeat) {
                CountedCode(n, 'X');
                for (int cx = x; cx <= last; ++cx)
                    shown[cx - 1] = erased;
            } else {
                out.Glyph(cell.ch);
                if (repeat < plain) {
                    CountedCode(n - 1, 'b');
                } else {
                    for (int i = 1; i < n; ++i)
                        out.Glyph(cell.ch);
                }
                for (int cx = x; cx <= last; ++cx)
                    shown[cx - 1] = Look{cell.ch, static_cast<uint8_t>(style)};
                // After the last column the terminal waits to wrap, and where it stands then
                // differs between terminals: only a move that sets the column follows.
                pen.x = last == ScreenColumns ? NoPen : last + 1;
            }
            x = last + 1;
        }
    }
};

// A way to bring a row up to date: first up to two shifts of its cells, then painting.
struct RowPlan {
    int shiftAt[2] = {0, 0};  // columns, 0: none
    bool pullLeft[2] = {false, false};
};

// Renders the row by the plan into out, from the pen and the shown row given; both are updated.
void RenderRow(Out& out, Pen& pen, Look* shown, const Look* want, int y, const RowPlan& plan,
               const TerminalCapabilities& caps, ColourMode mode) {
    RowPainter painter{out, pen, shown, want, y, caps, mode};
    for (int i = 0; i < 2; ++i) {
        if (plan.shiftAt[i] != 0)
            painter.Shift(plan.shiftAt[i], plan.pullLeft[i]);
    }
    painter.Paint();
}

// The row's text between columns first and last stands one cell further right (shift 1) or
// left (-1) than on the terminal, in at least half of the span: a shift is worth weighing.
bool LooksShifted(const Look* shown, const Look* want, int first, int last, int shift,
                  ColourMode mode) {
    int alike = 0;
    for (int x = first; x <= last; ++x) {
        const int from = x + shift;
        if (from >= 1 && from <= ScreenColumns && Same(shown[from - 1], want[x - 1], mode))
            ++alike;
    }
    return 2 * alike >= last - first + 1;
}

// The most plans RowPlans gives.
constexpr int MaxRowPlans = 9;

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
        int leftmost = first;
        while (leftmost > 1 && Same(shown[leftmost - 1], want[leftmost - 2], mode))
            --leftmost;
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

// The plans worth weighing for a row (RowPlans), or only painting (count 1): for a row with
// few changes, or a terminal that cannot shift.
int PlansFor(const Look* shown, const Look* want, const Pen& pen, int y,
             const TerminalCapabilities& caps, ColourMode mode, RowPlan* plans) {
    int first = 0;
    int last = 0;
    int changed = 0;
    for (int x = 1; x <= ScreenColumns; ++x) {
        if (!Same(shown[x - 1], want[x - 1], mode)) {
            if (first == 0)
                first = x;
            last = x;
            ++changed;
        }
    }
    // A shift costs three bytes and a move: worth weighing from two changed cells on (a pull
    // that brings the pen's background into the last column pays for itself there).
    constexpr int FewestCellsToShift = 2;
    plans[0] = RowPlan{};
    if (changed < FewestCellsToShift || (!caps.deleteChar && !caps.insertChar))
        return 1;
    return RowPlans(shown, want, first, last, pen, y, caps, mode, plans);
}

// The cheapest of the row's plans from the pen, counted: its index.
int BestPlan(const Pen& pen, const Look* shown, const Look* want, int y,
             const TerminalCapabilities& caps, ColourMode mode, const RowPlan* plans, int count) {
    int best = 0;
    size_t bestBytes = 0;
    for (int i = 0; count > 1 && i < count; ++i) {
        Out trial{nullptr, *caps.glyphs};
        Pen trialPen = pen;
        Look trialRow[ScreenColumns];
        for (int x = 0; x < ScreenColumns; ++x)
            trialRow[x] = shown[x];
        RenderRow(trial, trialPen, trialRow, want, y, plans[i], caps, mode);
        if (i == 0 || trial.length < bestBytes) {
            best = i;
            bestBytes = trial.length;
        }
    }
    return best;
}

// Brings one row up to date by the cheapest of its plans.
void UpdateRow(Out& out, Pen& pen, Look* shown, const Look* want, int y,
               const TerminalCapabilities& caps, ColourMode mode) {
    RowPlan plans[MaxRowPlans];
    const int count = PlansFor(shown, want, pen, y, caps, mode, plans);
    RenderRow(out, pen, shown, want, y,
              plans[BestPlan(pen, shown, want, y, caps, mode, plans, count)], caps, mode);
}

// ---- The cursor ----

// Bits 5-6 of the cursor's first scan line = 01 hide it (2000h).
bool CursorVisible(uint16_t shape) {
    return ((shape >> 13) & 0x03) != 0x01;
}

// The DECSCUSR code of a visible shape. The PC's normal cursor is the terminal's own, as its user
// set it: 0, which a terminal showing its own style is never sent. Of the others, a cursor that
// starts in the cell's upper half is a block and the rest are underlines.
int CursorStyleCode(uint16_t shape) {
    constexpr int SteadyBlock = 2;
    constexpr int SteadyUnderline = 4;
    constexpr int UpperHalfLines = 4;
    if (shape == NormalCursorShape)
        return 0;
    return ((shape >> 8) & 0x1F) < UpperHalfLines ? SteadyBlock : SteadyUnderline;
}

// Shows or hides the cursor at the frame's end, and puts a shown one in its cell.
void PlaceCursor(Out& out, RendererState& state, Pen& pen, const Frame& next) {
    if (!CursorVisible(next.cursorShape)) {
        if (state.cursorVisible != 0)
            out.Put("\x1b[?25l");
        state.cursorVisible = 0;
        return;
    }
    const int x = next.cursorX >= 1 && next.cursorX <= ScreenColumns ? next.cursorX : 1;
    const int y = next.cursorY >= 1 && next.cursorY <= ScreenRows ? next.cursorY : 1;
    if (pen.x != x || pen.y != y) {
        Look* row = &state.shown[static_cast<size_t>(y - 1) * ScreenColumns];
        RowPainter painter{out, pen, row, row, y, state.caps, state.mode};
        painter.PlacePen(x);
    }
    const int style = CursorStyleCode(next.cursorShape);
    // A style not known is the terminal's own: the take-over and the give-back send none.
    if (state.cursorStyle != style && !(style == 0 && state.cursorStyle == -1)) {
        out.Put("\x1b[");
        out.Number(style);
        out.Put(" q");
        state.cursorStyle = static_cast<int8_t>(style);
    }
    if (state.cursorVisible != 1)
        out.Put("\x1b[?25h");
    state.cursorVisible = 1;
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

// Clears the screen for a whole redraw. Where the terminal erases in the pen's background, the
// pen takes the commonest blank of the frame first, so those cells are drawn already.
void ClearScreen(Out& out, RendererState& state, Pen& pen, const Frame& next) {
    if (state.caps.backColourErase && state.mode != ColourMode::Monochrome) {
        pen.style = ClearingStyle(next, state.mode);
        ColourChange(out, NoPen, static_cast<uint8_t>(pen.style), state.mode);
    } else {
        out.Put("\x1b[0m");
        pen.style = state.mode == ColourMode::Monochrome ? 0 : NoPen;
    }
    out.Put("\x1b[2J");
    state.shown.fill(ErasedCell(pen.style, state.caps, state.mode));
    pen.x = NoPen;
    pen.y = NoPen;
    state.cursorVisible = -1;
    state.cursorStyle = -1;
}

// Brings the changed rows up to date, from changed[start] on round the screen.
void UpdateRows(Out& out, Pen& pen, std::array<Look, ScreenColumns * ScreenRows>& shown,
                const Frame& next, const RendererState& state, const int* changed, int count,
                int start) {
    Look want[ScreenColumns];
    for (int k = 0; k < count; ++k) {
        const int y = changed[(start + k) % count];
        const size_t base = static_cast<size_t>(y - 1) * RowBytes;
        for (int x = 1; x <= ScreenColumns; ++x) {
            const size_t at = base + static_cast<size_t>(x - 1) * CellBytes;
            want[x - 1] = LookOf(next.cells[at], next.cells[at + 1], state.mode);
        }
        UpdateRow(out, pen, &shown[static_cast<size_t>(y - 1) * ScreenColumns], want, y, state.caps,
                  state.mode);
    }
}

// ---- The order of the changes ----

using Screen = std::array<Look, ScreenColumns * ScreenRows>;

// A frame's changes by row as the frame must look: the cells of each changed row.
struct Wanted {
    Look rows[ScreenRows][ScreenColumns];
};

void FillWanted(Wanted& wanted, const Frame& next, const int* changed, int count, ColourMode mode) {
    for (int k = 0; k < count; ++k) {
        const int y = changed[k];
        const size_t base = static_cast<size_t>(y - 1) * RowBytes;
        for (int x = 1; x <= ScreenColumns; ++x) {
            const size_t at = base + static_cast<size_t>(x - 1) * CellBytes;
            wanted.rows[y - 1][x - 1] = LookOf(next.cells[at], next.cells[at + 1], mode);
        }
    }
}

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

// The pieces of the changed rows, or -1 when there are more than MaxPieces.
int FramePieces(const Screen& shown, const Wanted& wanted, const int* changed, int count,
                const Pen& pen, const TerminalCapabilities& caps, ColourMode mode, Piece* pieces) {
    constexpr int MostCellsBetween = 3;  // a write-through of these is no dearer than a move
    int n = 0;
    for (int k = 0; k < count; ++k) {
        const int y = changed[k];
        const Look* row = &shown[static_cast<size_t>(y - 1) * ScreenColumns];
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
        int open = 0;  // the index after the piece being built, 0: none
        for (int x = 1; x <= ScreenColumns; ++x) {
            if (Same(row[x - 1], want[x - 1], mode))
                continue;
            if (open != 0) {
                Piece& p = pieces[open - 1];
                if (x - p.last - 1 <= MostCellsBetween &&
                    want[x - 1].style == want[p.last - 1].style) {
                    p.last = static_cast<int8_t>(x);
                    continue;
                }
            }
            if (n == MaxPieces)
                return -1;
            pieces[n++] = Piece{static_cast<int8_t>(y), static_cast<int8_t>(x),
                                static_cast<int8_t>(x), false};
            open = n;
        }
    }
    return n;
}

// The first cell a piece changes.
int PieceStart(const Piece& piece, const Screen& shown, const Wanted& wanted, ColourMode mode) {
    const Look* row = &shown[static_cast<size_t>(piece.y - 1) * ScreenColumns];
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
    Look* row = &shown[static_cast<size_t>(piece.y - 1) * ScreenColumns];
    const Look* want = wanted.rows[piece.y - 1];
    RowPainter painter{count, p, row, want, piece.y, caps, mode};
    const int first = PieceStart(piece, shown, wanted, mode);
    int bytes = painter.ChooseMove(first).bytes;
    const Look& cell = want[first - 1];
    if (!piece.wholeRow && !Fits(pen.style, cell, mode)) {
        StyleChange(count, pen.style, StyleFor(pen.style, cell, mode), mode);
        bytes += static_cast<int>(count.length);
    }
    return bytes;
}

// Brings one piece up to date.
void PaintPiece(Out& out, Pen& pen, Look* row, const Look* want, const Piece& piece,
                const TerminalCapabilities& caps, ColourMode mode) {
    if (piece.wholeRow) {
        UpdateRow(out, pen, row, want, piece.y, caps, mode);
    } else {
        RowPainter painter{out, pen, row, want, piece.y, caps, mode};
        painter.Paint(piece.first, piece.last);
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
        PaintPiece(out, pen, &shown[static_cast<size_t>(piece.y - 1) * ScreenColumns],
                   wanted.rows[piece.y - 1], piece, caps, mode);
    }
}

// Up to this many pieces each is weighed as the first.
constexpr int MostStarts = 8;

// The piece to start with for the cheapest order that takes, after the first, the piece
// cheapest to start each time, weighed by the starts alone (PieceCost) with the pen after each
// piece as it is when the piece starts at its first cell in its style: a cheap estimate, so
// that one trial stands for trying every first piece. Also the piece cheapest to start from the
// pen (greedyFirst), the first that UpdatePieces takes by itself.
int CheapestStart(const Pen& pen, Screen& shown, const Wanted& wanted, const Piece* pieces,
                  int count, const TerminalCapabilities& caps, ColourMode mode, int& greedyFirst) {
    Pen ends[MostStarts];
    for (int i = 0; i < count; ++i) {
        const Piece& piece = pieces[i];
        const Look* want = wanted.rows[piece.y - 1];
        Look row[ScreenColumns];
        std::memcpy(row, &shown[static_cast<size_t>(piece.y - 1) * ScreenColumns], sizeof row);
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
        if (bestTotal < 0 || total < bestTotal) {
            bestTotal = total;
            bestStart = start;
        }
    }
    return bestStart;
}

}  // namespace

const GlyphTable Utf8Glyphs = MakeUtf8Glyphs();

bool CursorStyleSent(uint16_t shape) {
    return CursorVisible(shape) && CursorStyleCode(shape) != 0;
}

void ResetRenderer(RendererState& state, ColourMode mode, const TerminalCapabilities& caps) {
    state = RendererState{};
    state.mode = mode;
    state.caps = caps;
}

void ForgetTerminal(RendererState& state) {
    state.known = false;
}

size_t RenderFrame(RendererState& state, const Frame& next, char* out) {
    Out o{out, *state.caps.glyphs};
    // Synchronized output: the terminal shows the frame whole, once its end has arrived.
    if (state.caps.synchronizedOutput)
        o.Put("\x1b[?2026h");
    const size_t opening = o.length;
    Pen pen{state.penX, state.penY, state.penStyle};
    if (!state.known)
        ClearScreen(o, state, pen, next);
    const bool whole = !state.known;
    // The rows that changed since the last frame; on a whole redraw, all.
    int changed[ScreenRows];
    int changedCount = 0;
    for (int y = 1; y <= ScreenRows; ++y) {
        const size_t base = static_cast<size_t>(y - 1) * RowBytes;
        if (whole || std::memcmp(&next.cells[base], &state.lastCells[base], RowBytes) != 0)
            changed[changedCount++] = y;
    }
    // The rows go round the screen from one of them on: from the pen's row (or the next that
    // changed), where the last frame's writing stopped (the next number of the output), or from
    // the top; or the changes go piece by piece, the cheapest to start next each time. Each way
    // is counted and the cheapest taken.
    int fromPen = 0;
    Wanted wanted;
    Piece pieces[MaxPieces];
    int pieceCount = -1;
    if (!whole && changedCount > 0) {
        FillWanted(wanted, next, changed, changedCount, state.mode);
        pieceCount = FramePieces(state.shown, wanted, changed, changedCount, pen, state.caps,
                                 state.mode, pieces);
    }
    if (!whole && pen.y != NoPen && changedCount > 1) {
        while (fromPen < changedCount && changed[fromPen] < pen.y)
            ++fromPen;
        fromPen %= changedCount;
    }
    // The orders weighed: 0 top-down, 1 from the pen's row, 2 piece by piece from the cheapest
    // to start, 3 piece by piece from the best first piece by CheapestStart.
    int chosen = 0;
    int greedyFirst = -1;
    const int start = pieceCount > 1 && pieceCount <= MostStarts
                          ? CheapestStart(pen, state.shown, wanted, pieces, pieceCount, state.caps,
                                          state.mode, greedyFirst)
                          : -1;
    const auto render = [&](Out& to, Pen& p, Screen& shown, int way) {
        if (way >= 2) {
            UpdatePieces(to, p, shown, wanted, pieces, pieceCount, way == 2 ? -1 : start,
                         state.caps, state.mode);
        } else {
            UpdateRows(to, p, shown, next, state, changed, changedCount, way == 0 ? 0 : fromPen);
        }
    };
    if (pieceCount > 1 || fromPen != 0) {
        size_t best = 0;
        for (int way = 0; way < 4; ++way) {
            if ((way == 1 && fromPen == 0) || (way == 2 && pieceCount <= 1) ||
                (way == 3 && (start < 0 || start == greedyFirst)))
                continue;
            Out count{nullptr, o.glyphs};
            Pen trialPen = pen;
            // A trial touches only the changed rows: only they are brought to the scratch.
            Screen& trialShown = state.trial;
            for (int k = 0; k < changedCount; ++k) {
                const size_t row = static_cast<size_t>(changed[k] - 1) * ScreenColumns;
                std::memcpy(&trialShown[row], &state.shown[row], ScreenColumns * sizeof(Look));
            }
            render(count, trialPen, trialShown, way);
            if (way == 0 || count.length < best) {
                best = count.length;
                chosen = way;
            }
        }
    }
    render(o, pen, state.shown, chosen);
    PlaceCursor(o, state, pen, next);
    state.lastCells = next.cells;
    state.known = true;
    state.penX = static_cast<int16_t>(pen.x);
    state.penY = static_cast<int16_t>(pen.y);
    state.penStyle = static_cast<int16_t>(pen.style);
    if (o.length == opening)
        return 0;
    if (state.caps.synchronizedOutput)
        o.Put("\x1b[?2026l");
    return o.length;
}

size_t RenderTooSmallNotice(RendererState& state, int columns, char* out) {
    constexpr Text Notice = "Нужно окно не меньше 80x25"_cp866;
    Out o{out, *state.caps.glyphs};
    if (state.caps.synchronizedOutput)
        o.Put("\x1b[?2026h");
    o.Put("\x1b[0m\x1b[2J\x1b[H\x1b[?25l");
    if (state.mode != ColourMode::Monochrome)
        o.Put("\x1b[1m");
    for (int i = 0; i < Notice.length && i < columns; ++i)
        o.Glyph(Notice.chars[i]);
    o.Put("\x1b[0m");
    if (state.caps.synchronizedOutput)
        o.Put("\x1b[?2026l");
    ForgetTerminal(state);
    return o.length;
}
