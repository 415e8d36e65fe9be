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

// The one line the user gets when the terminal reads neither UTF-8 nor a set GlyphsOfCharset
// takes, in ASCII, the one thing such a terminal is sure to show. It names the sets as the C
// library's locales name them (LC_CTYPE's codeset): every 8-bit one of them that has the Russian
// alphabet outside the control bytes. CP866 is not among them: its capitals lie in 80h-9Fh.
constexpr char NoCharsetLine[] =
    "tasklab: the terminal must be in UTF-8 or in a Cyrillic 8-bit character set "
    "(KOI8-R, KOI8-U, KOI8-T, ISO-8859-5, CP1251, PT154, RK1048)\n";
