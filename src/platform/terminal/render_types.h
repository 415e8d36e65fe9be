// The records the renderer and its callers share: how the terminal shows colour and glyphs, what
// it can do (TerminalCapabilities), a frame of video memory (Frame), a row's mark, and the
// renderer's model of the terminal between frames (RendererState). Types and constants only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

// How the terminal shows colour.
enum class ColourMode : uint8_t {
    TrueColour,  // the CGA palette as 24-bit colour (COLORTERM says truecolor or 24bit)
    Ansi16,      // the 16 ANSI colours
    Monochrome,  // no colour at all (NO_COLOR): bold, reverse and blink keep the screen readable
};

// The bytes a terminal is sent for one glyph of code page 866: its UTF-8 form (three bytes at
// most, as every glyph lies in Unicode's first plane), or one byte of an 8-bit character set.
struct GlyphBytes {
    uint8_t length = 0;
    char bytes[3] = {};
};
using GlyphTable = std::array<GlyphBytes, 256>;

// Every glyph as UTF-8: what a terminal in UTF-8 is sent.
extern const GlyphTable Utf8Glyphs;

// What the terminal can do beyond what every ANSI terminal has (CUP, CR, CR LF, SGR, ED 2,
// DECTCEM, DECSCUSR). Read from the terminal's terminfo entry and its answers at start-up.
struct TerminalCapabilities {
    bool synchronizedOutput = true;  // mode 2026: a frame is shown whole once its end arrived
    bool backColourErase = false;    // bce: erased and inserted cells take the pen's background
    bool repeatChar = false;         // rep: CSI n b repeats the glyph just written
    bool eraseChars = false;         // ech: CSI n X blanks cells, the cursor stays
    bool deleteChar = false;         // dch1 or dch: CSI P pulls the row's rest one cell left
    bool insertChar = false;         // ich1 or ich: CSI @ pushes the row's rest one cell right
    bool columnAddress = false;      // hpa: CSI n G, a column on the same row
    bool rowAddress = false;         // vpa: CSI n d, a row in the same column
    bool cursorForward = false;      // cuf or cuf1: CSI n C
    bool cursorBackward = false;     // cub: CSI n D
    bool cursorDown = false;         // cud: CSI n B
    bool cursorUp = false;           // cuu: CSI n A
    bool backspaceLeft = false;      // cub1 is a backspace
    bool reverseIndex = false;       // ri (or cuu1) is ESC M: up one row, below the top row
    const GlyphTable* glyphs = &Utf8Glyphs;  // the bytes of each glyph in the terminal's charset
};

// A row's bit in a set of rows (row y, 1 to 25, is bit y - 1), and every row.
constexpr uint32_t RowMark(int16_t y) {
    return uint32_t{1} << (y - 1);
}
constexpr uint32_t AllRowMarks = (uint32_t{1} << ScreenRows) - 1;

// What the adapter shows: every byte of video memory, the cursor's shape and its cell (1-based).
struct Frame {
    std::array<uint8_t, VideoMemoryBytes> cells{};
    uint16_t cursorShape = CursorUnderline;
    int16_t cursorX = 1;
    int16_t cursorY = 1;
    // The rows that may differ from the last frame (RowMark): only they are compared. All of them
    // unless the caller knows better (the display, from video memory's marks).
    uint32_t rows = AllRowMarks;
};

// A cell as the terminal shows it: its glyph (code page 866) and its style (the attribute, or in
// monochrome the style bits). Glyph 00h never shows (the PC draws it as a blank), so it marks a
// cell whose content the renderer does not know. Always made with both parts given (Look{} is
// that unknown cell), so that the renderer's scratch rows of a frame cost nothing to set up.
struct Look {
    uint8_t ch;
    uint8_t style;
    bool operator==(const Look&) const = default;
};

// Changes of more pieces than this (render_order.cpp) are taken row by row.
constexpr int MostOrderedPieces = 24;

// The renderer's model of the terminal: what each cell shows, where the pen stands and in which
// style, and the cursor. known == false makes the next frame a whole redraw from a cleared screen.
struct RendererState {
    ColourMode mode = ColourMode::Ansi16;
    TerminalCapabilities caps;
    bool known = false;
    std::array<Look, ScreenColumns * ScreenRows> shown{};
    std::array<uint8_t, VideoMemoryBytes> lastCells{};  // the last frame's video memory
    int16_t penX = -1;      // 1-based; -1 unknown (after the last column: the wrap is pending)
    int16_t penY = -1;      // 1-based; -1 unknown
    int16_t penStyle = -1;  // the style of the pen's colour codes; -1 unknown
    int8_t cursorVisible = -1;
    int8_t cursorStyle = -1;
    // The terminal's width. A row's shift (CSI P, CSI @) moves the cells up to the terminal's
    // right margin, which the model knows only where that is the screen's last column: rows
    // are shifted only on a terminal exactly ScreenColumns wide.
    int16_t columns = ScreenColumns;
    // Frames still to be bracketed whole where the terminal has synchronized output, since it
    // fell behind (TerminalFellBehind).
    int16_t bracketEvery = 0;
    std::array<Look, ScreenColumns * ScreenRows> trial{};  // scratch for weighing ways of a frame
};

// The most bytes one frame can take: every cell with a full cursor move, a full 24-bit colour
// code and a three-byte character, and the frame's own opening and closing codes.
constexpr size_t MaxFrameBytes = ScreenColumns * ScreenRows * 64 + 256;
