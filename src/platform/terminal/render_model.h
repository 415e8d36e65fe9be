// The renderer's model of the terminal, the part every other part of the renderer reads: how an
// attribute looks on the terminal (Look), when a cell already shows what it must, the pen (its
// place and style while a frame is written), the cursor's shape and what an erase leaves behind.
// Only the renderer's own files include this.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/terminal/render_types.h"

namespace render {

struct Out;  // the bytes being written (render_encoder.h)

constexpr int NoPen = -1;  // the terminal's pen colour or place is not known

constexpr uint8_t BlinkBit = 0x80;

// Monochrome styles: what is left of an attribute without colour.
constexpr uint8_t StyleBold = 0x01;
constexpr uint8_t StyleReverse = 0x02;
constexpr uint8_t StyleBlink = 0x04;

inline uint8_t Foreground(uint8_t attr) {
    return attr & 0x0F;
}
inline uint8_t Background(uint8_t attr) {
    return (attr >> 4) & 0x07;
}

// Every cell of the terminal as the renderer believes it shows, row after row.
using Screen = std::array<Look, ScreenColumns * ScreenRows>;

// The terminal's pen while a frame is written: its place (1-based; x unknown after the last
// column, where the wrap is pending) and style.
struct Pen {
    int x = NoPen;
    int y = NoPen;
    int style = NoPen;
    bool operator==(const Pen&) const = default;
};

// One row while it is brought up to date: where its bytes go, the pen, the row as the terminal
// shows it (updated as bytes are written) and as it must look, its number, and the terminal.
// Every part that writes or weighs a row takes one.
struct RowPainter {
    Out& out;
    Pen& pen;
    Look* shown;
    const Look* want;
    int y;
    const TerminalCapabilities& caps;
    ColourMode mode;
};

// Called for every cell of a frame: how the cell (glyph, attribute) looks on a terminal in this
// mode. Glyph 00h shows as a blank; in monochrome the attribute becomes bold, reverse and blink.
inline Look LookOf(uint8_t ch, uint8_t attr, ColourMode mode) {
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

// ---- Blanks: a space shows only its background ----

inline bool IsBlank(const Look& look) {
    return look.ch == ' ';
}

// What of a blank's style shows: its background (blink too, which some terminals show as a
// bright background); in monochrome its reverse and blink.
inline uint8_t BlankKey(int style, ColourMode mode) {
    const auto s = static_cast<uint8_t>(style);
    if (mode == ColourMode::Monochrome)
        return s & (StyleReverse | StyleBlink);
    return s & 0xF0;
}

// The terminal's cell already shows what is wanted. An unknown cell (glyph 00h) never does.
inline bool Same(const Look& shown, const Look& want, ColourMode mode) {
    if (shown.ch == 0)
        return false;
    if (shown == want)
        return true;
    return IsBlank(shown) && IsBlank(want) &&
           BlankKey(shown.style, mode) == BlankKey(want.style, mode);
}

// ---- Scanning a row for changes ----
//
// Most cells of a changed row show what they must already, and the renderer looks for the
// changed ones many times in a frame (weighing plans and orders on trial): those scans pass four
// cells that are exactly as wanted at a time, as one 64-bit word, and look at the others one by
// one.

constexpr int CellsAtOnce = 4;
static_assert(sizeof(Look) == 2 && CellsAtOnce * sizeof(Look) == sizeof(uint64_t));

// Four cells from `cells` on, as one word.
inline uint64_t FourCells(const Look* cells) {
    uint64_t word;
    std::memcpy(&word, cells, sizeof word);
    return word;
}

// The four cells from shown on are exactly the four from want on, and none is unknown (so each
// is Same). The glyphs are the low bytes of the word's 16-bit lanes on a little-endian machine,
// the high ones on a big-endian one; a glyph other than 00h gives a carry into its lane's bit 8.
inline bool FourSame(const Look* shown, const Look* want) {
    const uint64_t cells = FourCells(shown);
    if (cells != FourCells(want))
        return false;
    constexpr int GlyphShift = std::endian::native == std::endian::little ? 0 : 8;
    constexpr uint64_t Lanes = 0x0001000100010001ull;
    const uint64_t glyphs = (cells >> GlyphShift) & (0xFF * Lanes);
    return (((glyphs + 0xFF * Lanes) >> 8) & Lanes) == Lanes;
}

// The first column from `from` to `to` (1-based) whose cell does not show what it must (Same),
// or to + 1 where there is none.
inline int FirstChange(const Look* shown, const Look* want, int from, int to, ColourMode mode) {
    int x = from;
    while (x <= to) {
        if (x + CellsAtOnce - 1 <= to && FourSame(&shown[x - 1], &want[x - 1])) {
            x += CellsAtOnce;
            continue;
        }
        if (!Same(shown[x - 1], want[x - 1], mode))
            return x;
        ++x;
    }
    return to + 1;
}

// The last column from `to` down to `from` whose cell does not show what it must, or from - 1.
inline int LastChange(const Look* shown, const Look* want, int from, int to, ColourMode mode) {
    int x = to;
    while (x >= from) {
        if (x - CellsAtOnce + 1 >= from &&
            FourSame(&shown[x - CellsAtOnce], &want[x - CellsAtOnce])) {
            x -= CellsAtOnce;
            continue;
        }
        if (!Same(shown[x - 1], want[x - 1], mode))
            return x;
        --x;
    }
    return from - 1;
}

// Where a cell of the terminal's row already shows what the frame wants, but the renderer's model
// holds it with another style (a blank of the same background written in another foreground),
// the model takes the wanted style: what the terminal shows is the same either way, as a cell is
// only ever compared by what shows of it (Same), and then the row's many scans in a frame find
// the cell exactly as wanted and pass it four cells at a time.
inline void MatchShown(Look* shown, const Look* want, ColourMode mode) {
    for (int x = 1; x <= ScreenColumns; ++x) {
        if (x + CellsAtOnce - 1 <= ScreenColumns && FourSame(&shown[x - 1], &want[x - 1])) {
            x += CellsAtOnce - 1;
            continue;
        }
        if (Same(shown[x - 1], want[x - 1], mode))
            shown[x - 1] = want[x - 1];
    }
}

// A glyph written with the pen in this style shows what is wanted.
inline bool Fits(int penStyle, const Look& want, ColourMode mode) {
    if (penStyle == NoPen)
        return false;
    if (penStyle == want.style)
        return true;
    return IsBlank(want) && BlankKey(penStyle, mode) == BlankKey(want.style, mode);
}

// Two cells of a run that one repeated glyph can write.
inline bool Alike(const Look& a, const Look& b, ColourMode mode) {
    if (a == b)
        return true;
    return IsBlank(a) && IsBlank(b) && BlankKey(a.style, mode) == BlankKey(b.style, mode);
}

// Called before a cell is written: the style to take for it from the pen's. For a blank only its
// visible part changes, so the colour codes stay short.
int StyleFor(int penStyle, const Look& want, ColourMode mode);

// ---- What an erase leaves ----

constexpr Look UnknownCell{0, 0};

// Called wherever the terminal blanks cells itself (clearing the screen, erasing characters, the
// cell a shift frees): what such a cell shows when the pen has this style. A blank in the pen's
// background where the terminal erases in it (bce), with no blink, bold or reverse; else nothing
// the renderer can rely on (UnknownCell). Without colour the pen's background is the terminal's
// own either way, but how a reversed pen erases differs between terminals.
Look ErasedCell(int penStyle, const TerminalCapabilities& caps, ColourMode mode);

// ---- The cursor ----

// Called at a frame's end: bits 5-6 of the cursor's first scan line = 01 hide it (2000h).
bool CursorVisible(uint16_t shape);

// Called at a frame's end for a visible shape: its DECSCUSR code. The PC's normal cursor is the
// terminal's own, as its user set it: 0, which a terminal showing its own style is never sent.
// Of the others, a cursor that starts in the cell's upper half is a block and the rest are
// underlines.
int CursorStyleCode(uint16_t shape);

}  // namespace render
