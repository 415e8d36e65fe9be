// The renderer's encoder: the bytes of every sequence it sends, and the buffer they go into.
// Nothing here chooses; the callers have weighed what to send (render_costs.h) and say it here.
// Only the renderer's own files include this.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>

#include "platform/terminal/render_model.h"

namespace render {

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

// Called by the frame's opening and closing where the terminal has synchronized output (mode
// 2026): between the two the terminal holds what it shows, and shows the frame whole at the end.
void PutBeginSynchronized(Out& out);
void PutEndSynchronized(Out& out);

// CSI n F, with the parameter left out where it is the default 1 (cursor moves by a count or to
// a row or column, repeat, erase characters). Its length is CountedCodeBytes (render_costs.h).
void PutCountedCode(Out& out, int n, char final);

// The cursor's position (CUP); a parameter that is the default 1 is left out (an empty first one
// stands for row 1, as in every ANSI terminal). Its length is AbsoluteMoveBytes.
void PutMoveTo(Out& out, int x, int y);

// The codes that take the pen from style `from` (NoPen: unknown, which starts with a reset) to
// style `to`: only the parts that change. In colour a style is a PC attribute, in monochrome the
// style bits of render_model.h.
void PutStyleChange(Out& out, int from, int to, ColourMode mode);
// The length of what PutStyleChange sends, reckoned from the codes' parameters without writing
// them: the order search prices colour changes many times a frame.
int StyleChangeLength(int from, int to, ColourMode mode);

// Ways to reach a row, the column kept, and to reach a column on the row (render_costs.h weighs
// them). Horizontal::Through writes the cells in between again: the painter does that itself.
enum class Vertical : uint8_t { None, LineFeeds, Down, Up, ReverseIndexes, Row };
enum class Horizontal : uint8_t { None, Through, Forward, Backspaces, Back, Return, Column };

// The bytes of a vertical move from row `from` to row `to` the way `how` says; the caller has
// checked that the terminal has it and that it is safe from where the pen stands.
void PutVertical(Out& out, Vertical how, int from, int to);

// The same for a horizontal move on the row, all but Horizontal::Through.
void PutHorizontal(Out& out, Horizontal how, int from, int to);

// Delete character (CSI P): the row's rest from the pen pulled one cell left.
void PutDeleteChar(Out& out);
// Insert character (CSI @): the row's rest from the pen pushed one cell right.
void PutInsertChar(Out& out);

// A reset of the pen's style and an erase of the whole screen, for a redraw from a clear screen.
void PutResetStyle(Out& out);
void PutEraseScreen(Out& out);

// The cursor shown or hidden (DECTCEM), and its style (DECSCUSR, 0 the terminal's own).
void PutCursorShown(Out& out, bool shown);
void PutCursorStyle(Out& out, int style);

}  // namespace render
