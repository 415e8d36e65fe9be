/*
 * Turns moves and style changes that were already chosen into terminal escape sequences, appended
 * to the caller's Out. Style changes pass through a small joiner that packs the needed parameters
 * into a single SGR code, while StyleChangeLength walks the same decisions and only adds up
 * digits. The two paths must stay in step, because the renderer's choices rest on the counted
 * length. Nothing here remembers the pen: each call is told the old and new state, so the caller
 * has to track both. The table of UTF-8 glyphs is also built here, once, from the code page's
 * conversion.
 */
#include "platform/terminal/render_encoder.h"

#include "base/cp866.h"

namespace {

// CGA palette, index 0 to 15, as 24-bit colour. Colour 6 is brown (AA5500), not dark yellow.
constexpr uint32_t CgaPalette[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// CGA orders its colour bits blue, green, red; ANSI orders them red, green, blue.
constexpr uint8_t CgaToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Each glyph's UTF-8 form, as the code page's own conversion gives it.
GlyphTable MakeUtf8Glyphs() {
    GlyphTable t{};
    // The table's index is the code page byte itself, so a glyph lookup needs no conversion while
    // a frame is drawn.
    for (size_t b = 0; b < t.size(); ++b) {
        char utf8[4];
        const int n = Cp866ToUtf8(static_cast<uint8_t>(b), utf8);
        t[b].length = static_cast<uint8_t>(n);
        for (int i = 0; i < n && i < static_cast<int>(sizeof t[b].bytes); ++i)
            t[b].bytes[i] = utf8[i];
    }
    return t;
}

// Joins the parameters of one SGR code with semicolons.
struct Sgr {
    render::Out& out;
    bool open = false;

    // The first parameter opens the code and later ones add a semicolon. With no parameter nothing
    // was opened, so Close writes nothing and an unchanged style costs no bytes.
    void Param(int value) {
        out.Put(open ? ";" : "\x1b[");
        open = true;
        out.Number(value);
    }
    // Brown, AA5500, as a foreground goes out as the parameters 38;2;170;85;0.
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
        // The bright half uses the 90 range: colour 9 gives 90 + CgaToAnsi[1] = 94.
        sgr.Param((fg >= 8 ? 90 : 30) + CgaToAnsi[fg & 7]);
    }
}

void BackgroundCode(Sgr& sgr, uint8_t bg, ColourMode mode) {
    if (mode == ColourMode::TrueColour) {
        sgr.Rgb(48, CgaPalette[bg]);
    } else {
        // The index is not masked as the foreground's is, so bg must be 0 to 7.
        sgr.Param(40 + CgaToAnsi[bg]);
    }
}

// PutStyleChange in colour: `to` is a PC attribute.
void ColourChange(render::Out& out, int from, uint8_t to, ColourMode mode) {
    using namespace render;
    Sgr sgr{out};
    const bool known = from != NoPen;
    const auto was = static_cast<uint8_t>(known ? from : 0);
    // From an unknown pen the reset comes first, since it would wipe out any parameter before it.
    // After it blink is known to be off, so 25 is needed only from a known pen.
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

// PutStyleChange without colour: `to` holds the monochrome style bits.
void MonochromeChange(render::Out& out, int from, uint8_t to) {
    using namespace render;
    Sgr sgr{out};
    const bool known = from != NoPen;
    const auto was = static_cast<uint8_t>(known ? from : 0);
    if (!known)
        sgr.Param(0);
    // True when the bit must end up in state `on` and the pen is not known to be there already.
    // From bold to reverse, bold is turned off and reverse on, which sends 22;7.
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

// The length of an SGR code from its parameters: CSI, the parameters' digits with a semicolon
// between each two, and the final m; nothing at all without a parameter.
struct SgrLength {
    int params = 0;
    int digits = 0;

    void Param(int digitCount) {
        ++params;
        digits += digitCount;
    }
    // For 22;7 there are two parameters and three digits: 2 + 3 + 1 + 1 = 7 bytes.
    int Length() const { return params == 0 ? 0 : 2 + digits + (params - 1) + 1; }
};

// Three digits are the most it reports, which is enough for colour components of 0 to 255.
constexpr int DecimalDigits(uint32_t value) {
    return value >= 100 ? 3 : value >= 10 ? 2 : 1;
}

// The digits of a 24-bit colour's code: its selector (38, 48), 2 and the three components.
constexpr int RgbDigits(uint32_t rgb) {
    return 2 + 1 + DecimalDigits(rgb >> 16) + DecimalDigits((rgb >> 8) & 0xFF) +
           DecimalDigits(rgb & 0xFF);
}

// Adds the parameters of a foreground or background colour's code (ForegroundCode,
// BackgroundCode): one of two digits for an ANSI colour, five for a 24-bit one.
void ColourLength(SgrLength& sgr, uint8_t colour, ColourMode mode) {
    if (mode == ColourMode::TrueColour) {
        // Four parameters are counted here and the fifth by Param, which takes the digits of all
        // five at once. For brown that is 9 digits and 4 semicolons, 16 bytes with CSI and m.
        sgr.params += 4;
        sgr.Param(RgbDigits(CgaPalette[colour]));
    } else {
        sgr.Param(2);
    }
}

}  // namespace

const GlyphTable Utf8Glyphs = MakeUtf8Glyphs();

namespace render {

void PutBeginSynchronized(Out& out) {
    out.Put("\x1b[?2026h");
}

void PutEndSynchronized(Out& out) {
    out.Put("\x1b[?2026l");
}

void PutCountedCode(Out& out, int n, char final) {
    out.Put("\x1b[");
    if (n != 1)
        out.Number(n);
    out.Put(final);
}

void PutMoveTo(Out& out, int x, int y) {
    out.Put("\x1b[");
    if (y != 1)
        out.Number(y);
    // The semicolon is needed even when the row is left out, or the column would be read as a row:
    // column 5 of row 1 is sent as CSI ;5H, and the top left corner as CSI H.
    if (x != 1) {
        out.Put(';');
        out.Number(x);
    }
    out.Put('H');
}

// Only `from` may be NoPen; `to` is narrowed to a byte and must be a real style. Equal styles send
// nothing.
void PutStyleChange(Out& out, int from, int to, ColourMode mode) {
    if (mode == ColourMode::Monochrome) {
        MonochromeChange(out, from, static_cast<uint8_t>(to));
    } else {
        ColourChange(out, from, static_cast<uint8_t>(to), mode);
    }
}

// Follows ColourChange and MonochromeChange parameter by parameter.
int StyleChangeLength(int from, int to, ColourMode mode) {
    SgrLength sgr;
    const bool known = from != NoPen;
    const auto was = static_cast<uint8_t>(known ? from : 0);
    const auto now = static_cast<uint8_t>(to);
    if (!known)
        sgr.Param(1);
    // Only the number of parameters and their digits matter here, not their order. A parameter
    // added to or dropped from the writing functions must be changed here too.
    if (mode == ColourMode::Monochrome) {
        const auto turned = [&](uint8_t bit, bool on) {
            return ((now & bit) != 0) == on && (!known || ((was & bit) != 0) != on);
        };
        for (const uint8_t bit : {StyleBold, StyleReverse, StyleBlink}) {
            if (turned(bit, true))
                sgr.Param(1);  // 1, 7, 5
            if (turned(bit, false) && known)
                sgr.Param(2);  // 22, 27, 25
        }
        return sgr.Length();
    }
    if ((now & BlinkBit) != 0 && (!known || (was & BlinkBit) == 0))
        sgr.Param(1);
    if ((now & BlinkBit) == 0 && known && (was & BlinkBit) != 0)
        sgr.Param(2);
    if (!known || Foreground(was) != Foreground(now))
        ColourLength(sgr, Foreground(now), mode);
    if (!known || Background(was) != Background(now))
        ColourLength(sgr, Background(now), mode);
    return sgr.Length();
}

void PutVertical(Out& out, Vertical how, int from, int to) {
    switch (how) {
        case Vertical::None:
            break;
        case Vertical::LineFeeds:
            // One byte a row, from 3 to 6 three line feeds; `to` must lie below `from`, otherwise
            // nothing is sent.
            for (int row = from; row < to; ++row)
                out.Put('\n');
            break;
        case Vertical::Down:
            PutCountedCode(out, to - from, 'B');
            break;
        case Vertical::Up:
            PutCountedCode(out, from - to, 'A');
            break;
        case Vertical::ReverseIndexes:
            // Two bytes for each row climbed, as VerticalBytes reckons.
            for (int row = from; row > to; --row)
                out.Put("\x1bM");
            break;
        case Vertical::Row:
            // The row is absolute, so `from` plays no part.
            PutCountedCode(out, to, 'd');
            break;
    }
}

void PutHorizontal(Out& out, Horizontal how, int from, int to) {
    switch (how) {
        case Horizontal::None:
        case Horizontal::Through:
            break;
        case Horizontal::Forward:
            PutCountedCode(out, to - from, 'C');
            break;
        case Horizontal::Backspaces:
            for (int cx = from; cx > to; --cx)
                out.Put('\b');
            break;
        case Horizontal::Back:
            PutCountedCode(out, from - to, 'D');
            break;
        case Horizontal::Return:
            // This reaches column 1 whatever `to` says, so it fits only a move to column 1, the
            // one case in which HorizontalBytes offers it.
            out.Put('\r');
            break;
        case Horizontal::Column:
            PutCountedCode(out, to, 'G');
            break;
    }
}

void PutDeleteChar(Out& out) {
    out.Put("\x1b[P");
}

// Cells pushed past the right edge are lost, so the row's end may need writing again.
void PutInsertChar(Out& out) {
    out.Put("\x1b[@");
}

void PutResetStyle(Out& out) {
    out.Put("\x1b[0m");
}

// The erase leaves the cursor where it is, and many terminals fill with the pen's current
// background, so the style reset belongs before it.
void PutEraseScreen(Out& out) {
    out.Put("\x1b[2J");
}

void PutCursorShown(Out& out, bool shown) {
    out.Put(shown ? "\x1b[?25h" : "\x1b[?25l");
}

void PutCursorStyle(Out& out, int style) {
    out.Put("\x1b[");
    // The number is written even when it is 0, and the space before q is part of the code.
    out.Number(style);
    out.Put(" q");
}

}  // namespace render
