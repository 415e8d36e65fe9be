// The display's renderer: turns the frame last shown and the next one into the bytes that bring
// a terminal from one to the other. It keeps no state, starts no thread and touches no global, so
// tests feed it frames and read its bytes.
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

// How the renderer speaks to the terminal: its colours, whether it shows a frame whole once the
// frame's end has arrived (synchronized output, mode 2026), and the bytes of each glyph.
struct TerminalSpeech {
    ColourMode mode = ColourMode::Ansi16;
    bool synchronizedOutput = false;
    const GlyphTable* glyphs = &Utf8Glyphs;
};

// The PC's normal cursor, the underline of colour text mode: shown as the terminal's own cursor.
constexpr uint16_t NormalCursorShape = 0x0607;

// What the adapter shows: every byte of video memory, the cursor's shape and its cell (1-based).
struct Frame {
    std::array<uint8_t, VideoMemoryBytes> cells{};
    uint16_t cursorShape = NormalCursorShape;
    int16_t cursorX = 1;
    int16_t cursorY = 1;
};

// The most bytes one frame can take: every cell with a full cursor move, a full 24-bit colour
// code and a three-byte character, and the frame's own opening and closing codes.
constexpr size_t MaxFrameBytes = ScreenColumns * ScreenRows * 64 + 256;

// Called by the display thread (and the tests). Writes into out (room for MaxFrameBytes) what
// changes the terminal from previous to next, and returns its length: nothing at all when the two
// look the same. previous == nullptr redraws the whole screen from a cleared terminal. Each frame
// starts from an unknown pen (colour and place), so it does not depend on the frame before it.
size_t RenderFrame(const Frame* previous, const Frame& next, const TerminalSpeech& speech,
                   char* out);

// Whether a frame with this cursor shape sends the terminal a cursor style (DECSCUSR), which the
// give-back must then undo: only for a visible shape other than the PC's normal one.
bool CursorStyleSent(uint16_t shape);

// Called by the display thread while the terminal is smaller than the screen: clears it and shows
// a short notice, cut to the terminal's width. Returns the length written into out (room for
// MaxFrameBytes).
size_t RenderTooSmallNotice(int columns, const TerminalSpeech& speech, char* out);
