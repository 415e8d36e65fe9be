/*
 * Picks the pen style for writing a cell, predicts what an erase leaves behind, and reads the
 * cursor's visibility and style code from its shape word.
 */
#include "platform/terminal/render_model.h"

namespace render {

int StyleFor(int penStyle, const Look& want, ColourMode mode) {
    if (penStyle == NoPen || !IsBlank(want))
        return want.style;
    if (mode == ColourMode::Monochrome)
        return (penStyle & StyleBold) | (want.style & (StyleReverse | StyleBlink));
    // Pen 1Eh and a blank wanting 47h give 4Eh, so only the background has to change.
    return (penStyle & 0x0F) | (want.style & 0xF0);
}

Look ErasedCell(int penStyle, const TerminalCapabilities& caps, ColourMode mode) {
    if (penStyle == NoPen)
        return UnknownCell;
    if (mode == ColourMode::Monochrome)
        return (penStyle & StyleReverse) != 0 ? UnknownCell : Look{' ', 0};
    if (!caps.backColourErase)
        return UnknownCell;
    // Pen 9Eh leaves 17h: the background stays, blink and the bright foreground go.
    return Look{' ', static_cast<uint8_t>((penStyle & 0x70) | 0x07)};
}

bool CursorVisible(uint16_t shape) {
    return ((shape >> 13) & 0x03) != 0x01;
}

int CursorStyleCode(uint16_t shape) {
    constexpr int SteadyBlock = 2;
    constexpr int SteadyUnderline = 4;
    constexpr int UpperHalfLines = 4;
    if (shape == CursorUnderline)
        return 0;
    return ((shape >> 8) & 0x1F) < UpperHalfLines ? SteadyBlock : SteadyUnderline;
}

}  // namespace render
