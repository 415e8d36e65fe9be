#include "platform/terminal/renderer.h"

#include <charconv>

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

constexpr GlyphTable MakeUtf8Glyphs() {
    GlyphTable t{};
    for (int b = 0; b < 256; ++b) {
        const char32_t cp = Cp866ToUnicode[static_cast<size_t>(b)];
        GlyphBytes& g = t[static_cast<size_t>(b)];
        if (cp < 0x80) {
            g.length = 1;
            g.bytes[0] = static_cast<char>(cp);
        } else if (cp < 0x800) {
            g.length = 2;
            g.bytes[0] = static_cast<char>(0xC0 | (cp >> 6));
            g.bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            g.length = 3;
            g.bytes[0] = static_cast<char>(0xE0 | (cp >> 12));
            g.bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            g.bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return t;
}

// A cell as the terminal will show it: its glyph and its style (the attribute, or the monochrome
// style bits). Two cells that look the same need no update.
struct Look {
    uint8_t ch;
    uint8_t style;
    bool operator==(const Look&) const = default;
};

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

// Appends to a fixed buffer; the callers size it by MaxFrameBytes, so it never fills.
struct Out {
    char* data;
    const GlyphTable& glyphs;
    size_t length = 0;

    void Put(char c) { data[length++] = c; }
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

// The terminal's pen while a frame is written: its place (1-based) and style.
struct Pen {
    int x = NoPen;
    int y = NoPen;
    int style = NoPen;
};

// Bytes of an absolute move to (x, y).
void MoveTo(Out& out, int x, int y) {
    out.Put("\x1b[");
    out.Number(y);
    if (x != 1) {
        out.Put(';');
        out.Number(x);
    }
    out.Put('H');
}

int DigitCount(int value) {
    return value >= 10 ? 2 : 1;
}

// The cheapest way from the pen's place to (x, y): nothing when already there; the cells in
// between written again when they are few and in the pen's style; a move forward on the same
// row; a line start one row down; else an absolute move.
void PlacePen(Out& out, Pen& pen, int x, int y, const Look* row) {
    if (pen.x == x && pen.y == y)
        return;
    if (pen.y == y && pen.x != NoPen && pen.x < x) {
        const int forward = 3 + DigitCount(x - pen.x);
        int rewrite = 0;
        bool samePen = true;
        for (int cx = pen.x; cx < x; ++cx) {
            samePen = samePen && row[cx - 1].style == pen.style;
            rewrite += out.GlyphLength(row[cx - 1].ch);
        }
        if (samePen && rewrite <= forward) {
            for (int cx = pen.x; cx < x; ++cx)
                out.Glyph(row[cx - 1].ch);
        } else {
            out.Put("\x1b[");
            out.Number(x - pen.x);
            out.Put('C');
        }
    } else if (x == 1 && pen.y != NoPen && y == pen.y + 1) {
        out.Put("\r\n");
    } else {
        MoveTo(out, x, y);
    }
    pen.x = x;
    pen.y = y;
}

void Paint(Out& out, Pen& pen, int x, int y, const Look& look, const Look* row, ColourMode mode) {
    PlacePen(out, pen, x, y, row);
    if (pen.style != look.style) {
        if (mode == ColourMode::Monochrome) {
            MonochromeChange(out, pen.style, look.style);
        } else {
            ColourChange(out, pen.style, look.style, mode);
        }
        pen.style = look.style;
    }
    out.Glyph(look.ch);
    // After the last column the terminal waits to wrap, and where it stands then differs between
    // terminals: the next cell needs an absolute move.
    pen.x = x == ScreenColumns ? NoPen : x + 1;
    if (pen.x == NoPen)
        pen.y = NoPen;
}

// Bits 5-6 of the cursor's first scan line = 01 hide it (2000h).
bool CursorVisible(uint16_t shape) {
    return ((shape >> 13) & 0x03) != 0x01;
}

// The DECSCUSR code of a shape. The PC's normal cursor is the terminal's own, as its user set
// it: 0, for which nothing is sent to a terminal that has no other style; a hidden cursor too.
// Of the others, a cursor that starts in the cell's upper half is a block and the rest are
// underlines.
int CursorStyleCode(uint16_t shape) {
    constexpr int SteadyBlock = 2;
    constexpr int SteadyUnderline = 4;
    constexpr int UpperHalfLines = 4;
    if (shape == NormalCursorShape || !CursorVisible(shape))
        return 0;
    return ((shape >> 8) & 0x1F) < UpperHalfLines ? SteadyBlock : SteadyUnderline;
}

// A whole frame takes the terminal as having its own style.
void StyleCursor(Out& out, const Frame* previous, const Frame& next) {
    const int was = previous == nullptr ? 0 : CursorStyleCode(previous->cursorShape);
    const int style = CursorStyleCode(next.cursorShape);
    if (style == was)
        return;
    out.Put("\x1b[");
    out.Number(style);
    out.Put(" q");
}

void PlaceCursor(Out& out, Pen& pen, const Frame* previous, const Frame& next, bool cellsChanged) {
    const bool visible = CursorVisible(next.cursorShape);
    const bool wasVisible = previous != nullptr && CursorVisible(previous->cursorShape);
    if (!visible) {
        StyleCursor(out, previous, next);
        if (previous == nullptr || wasVisible)
            out.Put("\x1b[?25l");
        return;
    }
    const bool moved = previous == nullptr || previous->cursorX != next.cursorX ||
                       previous->cursorY != next.cursorY;
    if (moved || cellsChanged || !wasVisible) {
        if (pen.x != next.cursorX || pen.y != next.cursorY)
            MoveTo(out, next.cursorX, next.cursorY);
    }
    StyleCursor(out, previous, next);
    if (!wasVisible)
        out.Put("\x1b[?25h");
}

}  // namespace

constinit const GlyphTable Utf8Glyphs = MakeUtf8Glyphs();

bool CursorStyleSent(uint16_t shape) {
    return CursorStyleCode(shape) != 0;
}

size_t RenderFrame(const Frame* previous, const Frame& next, const TerminalSpeech& speech,
                   char* out) {
    const ColourMode mode = speech.mode;
    Out o{out, *speech.glyphs};
    // Synchronized output: the terminal shows the frame whole, once its end has arrived.
    if (speech.synchronizedOutput)
        o.Put("\x1b[?2026h");
    const size_t opening = o.length;
    if (previous == nullptr)
        o.Put("\x1b[0m\x1b[2J");
    Pen pen;
    bool cellsChanged = false;
    Look row[ScreenColumns];
    for (int y = 1; y <= ScreenRows; ++y) {
        const size_t base = static_cast<size_t>(y - 1) * RowBytes;
        for (int x = 1; x <= ScreenColumns; ++x) {
            const size_t at = base + static_cast<size_t>(x - 1) * CellBytes;
            row[x - 1] = LookOf(next.cells[at], next.cells[at + 1], mode);
        }
        for (int x = 1; x <= ScreenColumns; ++x) {
            const size_t at = base + static_cast<size_t>(x - 1) * CellBytes;
            if (previous != nullptr &&
                LookOf(previous->cells[at], previous->cells[at + 1], mode) == row[x - 1]) {
                continue;
            }
            Paint(o, pen, x, y, row[x - 1], row, mode);
            cellsChanged = true;
        }
    }
    PlaceCursor(o, pen, previous, next, cellsChanged);
    if (o.length == opening)
        return 0;
    if (speech.synchronizedOutput)
        o.Put("\x1b[?2026l");
    return o.length;
}

size_t RenderTooSmallNotice(int columns, const TerminalSpeech& speech, char* out) {
    constexpr Text Notice = "Нужно окно не меньше 80x25"_cp866;
    Out o{out, *speech.glyphs};
    if (speech.synchronizedOutput)
        o.Put("\x1b[?2026h");
    o.Put("\x1b[0m\x1b[2J\x1b[H\x1b[?25l");
    if (speech.mode != ColourMode::Monochrome)
        o.Put("\x1b[1m");
    for (int i = 0; i < Notice.length && i < columns; ++i)
        o.Glyph(Notice.chars[i]);
    o.Put("\x1b[0m");
    if (speech.synchronizedOutput)
        o.Put("\x1b[?2026l");
    return o.length;
}
