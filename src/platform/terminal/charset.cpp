// The terminal's character set, where it is not UTF-8: each glyph of code page 866 sent as the
// byte of the locale's 8-bit set that shows it, through a table made once at the take-over.

#include "platform/terminal/charset.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cstring>

#include "base/cp866.h"
#include "platform/terminal/control_bytes.h"

namespace {

GlyphTable eightBitGlyphs;

// Closes what it holds on every way out of the table's making.
struct LocaleGuard {
    locale_t locale;
    ~LocaleGuard() {
        if (locale != static_cast<locale_t>(0))
            freelocale(locale);
    }
};
struct ConverterGuard {
    iconv_t converter;
    ~ConverterGuard() {
        if (converter != reinterpret_cast<iconv_t>(-1))
            iconv_close(converter);
    }
};

// The byte of the set that shows cp, or -1 when the set has none. A control byte never counts,
// C0 or C1: no glyph is ever sent as one.
int ByteOf(iconv_t converter, char32_t cp) {
    char in[4];
    for (int i = 0; i < 4; ++i)
        in[i] = static_cast<char>((cp >> (8 * i)) & 0xFF);  // UTF-32LE
    char out[8];
    char* inPtr = in;
    char* outPtr = out;
    size_t inLeft = sizeof in;
    size_t outLeft = sizeof out;
    iconv(converter, nullptr, nullptr, nullptr, nullptr);  // a fresh shift state
    if (iconv(converter, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1))
        return -1;
    if (outPtr - out != 1)
        return -1;
    const auto byte = static_cast<unsigned char>(out[0]);
    if (byte < 0x20 || byte == 0x7F || IsC1Control(byte))
        return -1;
    return byte;
}

// The nearest ASCII of a glyph the set lacks: box drawing as its lines, blocks and shades as #.
char AsciiStandIn(char32_t cp) {
    switch (cp) {
        case U'─':
        case U'═':
            return '-';
        case U'│':
        case U'║':
            return '|';
        case U'■':
            return '#';
        case U'·':
        case U'∙':
            return '.';
        case U'°':
            return 'o';
        case U'√':
            return 'v';
        case U'№':
            return 'N';
        case U'\u00A0':
            return ' ';
        default:
            break;
    }
    if (cp >= U'─' && cp <= U'╬')
        return '+';  // the corners, tees and crosses
    if (cp >= U'▀' && cp <= U'▓')
        return '#';  // the blocks and shades
    return '?';
}

// Whether the set has the letters of the Russian alphabet, which the program's texts need: a
// letter it lacks has become an ASCII stand-in.
bool ShowsCyrillic(const GlyphTable& table) {
    const auto isLetter = [&table](int b) {
        return static_cast<unsigned char>(table[static_cast<size_t>(b)].bytes[0]) >= 0x80;
    };
    for (int b = 0x80; b < 0xB0; ++b) {  // А-Я, а-п
        if (!isLetter(b))
            return false;
    }
    for (int b = 0xE0; b < 0xF0; ++b) {  // р-я
        if (!isLetter(b))
            return false;
    }
    return true;
}

}  // namespace

const GlyphTable* EightBitGlyphs() {
    LocaleGuard locale{newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0))};
    if (locale.locale == static_cast<locale_t>(0))
        return nullptr;
    const char* codeset = nl_langinfo_l(CODESET, locale.locale);
    if (codeset == nullptr || strcmp(codeset, "UTF-8") == 0)
        return nullptr;
    return GlyphsOfCharset(codeset);
}

const GlyphTable* GlyphsOfCharset(const char* codeset) {
    ConverterGuard converter{iconv_open(codeset, "UTF-32LE")};
    if (converter.converter == reinterpret_cast<iconv_t>(-1))
        return nullptr;
    for (int b = 0; b < 256; ++b) {
        const char32_t cp = Cp866ToUnicode[static_cast<size_t>(b)];
        GlyphBytes& glyph = eightBitGlyphs[static_cast<size_t>(b)];
        const int byte = cp < 0x80 ? static_cast<int>(cp) : ByteOf(converter.converter, cp);
        glyph.length = 1;
        glyph.bytes[0] = static_cast<char>(byte >= 0 ? byte : AsciiStandIn(cp));
    }
    return ShowsCyrillic(eightBitGlyphs) ? &eightBitGlyphs : nullptr;
}
