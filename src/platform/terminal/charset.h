// The terminal's character set where it is not UTF-8 (charset.cpp): the byte of each glyph of
// code page 866 in the locale's 8-bit set. Only src/platform/terminal includes this.
#pragma once

#include "platform/terminal/render_types.h"

// Called by the terminal's claim when the terminal counts bytes: the byte of each glyph in the
// 8-bit character set of the locale (LC_CTYPE), an ASCII stand-in where the set lacks the glyph; or
// nullptr when the set cannot show the Russian alphabet (or is UTF-8, which the terminal does
// not read).
const GlyphTable* EightBitGlyphs();
// The same for a character set named as iconv names it ("KOI8-R"). No glyph is sent as a byte of
// the C1 range (80h-9Fh), which 8-bit terminals take as controls.
const GlyphTable* GlyphsOfCharset(const char* codeset);
