// The C1 controls of ECMA-48, 80h-9Fh: an 8-bit terminal (xterm, the Linux console) acts on these
// bytes (8Dh is RI, 90h DCS, 9Bh CSI, 9Ch ST) whatever glyph its character set puts there, and in
// UTF-8 they are U+0080-U+009F. The key decoder reads them in what the terminal sends; the
// character set never sends a glyph as one. Only src/platform/terminal includes this.
#pragma once

#include <cstdint>

constexpr uint8_t C1First = 0x80;
constexpr uint8_t C1Last = 0x9F;

constexpr bool IsC1Control(uint8_t byte) {
    return byte >= C1First && byte <= C1Last;
}
