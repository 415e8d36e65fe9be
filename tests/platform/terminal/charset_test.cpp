// The glyph tables of 8-bit character sets: what each glyph of code page 866 is sent as.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "base/cp866.h"
#include "platform/terminal/charset.h"

namespace {

// The Cyrillic sets a terminal's locale may name, by iconv's names.
const char* const CyrillicSets[] = {"KOI8-R", "KOI8-U", "ISO-8859-5", "CP1251"};

// No glyph reaches an 8-bit terminal as a byte of the C1 range, which xterm and the Linux console
// take as controls (KOI8-R has its box drawing and blocks there: █ would be 8Dh, RI, and ░ 90h,
// DCS); a glyph the set has only there is sent as its ASCII stand-in.
TEST(EightBitGlyphs, NoGlyphIsSentAsAC1Control) {
    for (const char* set : CyrillicSets) {
        const GlyphTable* table = GlyphsOfCharset(set);
        ASSERT_NE(table, nullptr) << set;
        for (int b = 0; b < 256; ++b) {
            const GlyphBytes& glyph = (*table)[static_cast<size_t>(b)];
            ASSERT_EQ(glyph.length, 1) << set << " glyph " << b;
            const auto byte = static_cast<unsigned char>(glyph.bytes[0]);
            EXPECT_FALSE(byte >= 0x80 && byte <= 0x9F)
                << set << ": glyph " << std::hex << b << " as byte " << int{byte};
            EXPECT_FALSE(byte < 0x20 || byte == 0x7F) << set << " glyph " << std::hex << b;
        }
    }
}

// KOI8-R's glyphs in the C1 range come as their stand-ins; the letters, above it, as themselves.
TEST(EightBitGlyphs, Koi8rBlocksAndLinesInTheC1RangeComeAsAscii) {
    const GlyphTable* table = GlyphsOfCharset("KOI8-R");
    ASSERT_NE(table, nullptr);
    const auto sent = [table](uint8_t cp866) { return (*table)[cp866].bytes[0]; };
    EXPECT_EQ(sent(0xDB), '#');                               // █, 8Dh in KOI8-R
    EXPECT_EQ(sent(0xB0), '#');                               // ░, 90h
    EXPECT_EQ(sent(0xF8), 'o');                               // °, 9Ch
    EXPECT_EQ(sent(0xC4), '-');                               // ─, 80h
    EXPECT_EQ(sent(0xB3), '|');                               // │, 81h
    EXPECT_EQ(static_cast<unsigned char>(sent(0xCD)), 0xA0);  // ═ is A0h, outside the range
    EXPECT_EQ(static_cast<unsigned char>(sent(0x80)), 0xE1);  // А
}

// CP866 has its capitals А-Я in the C1 range: an 8-bit terminal cannot be sent them, so the set
// cannot show the Russian alphabet.
TEST(EightBitGlyphs, Cp866CannotShowTheAlphabet) {
    EXPECT_EQ(GlyphsOfCharset("CP866"), nullptr);
}

// The sets the line for an unusable terminal names, between its parentheses.
std::vector<std::string> NamedInTheLine() {
    const std::string line = NoCharsetLine;
    const size_t open = line.find('(');
    const size_t close = line.find(')');
    std::vector<std::string> names;
    if (open == std::string::npos || close == std::string::npos)
        return names;
    for (size_t at = open + 1; at < close;) {
        const size_t comma = std::min(line.find(", ", at), close);
        names.push_back(line.substr(at, comma - at));
        at = comma + 2;
    }
    return names;
}

// Every 8-bit character set that a locale of the C library names as its codeset (glibc 2.36's
// list of locales): the line names exactly those the program takes.
TEST(EightBitGlyphs, TheLineForAnUnusableTerminalNamesExactlyTheSetsTaken) {
    const char* const LocaleSets[] = {
        "ARMSCII-8",   "CP1251",      "CP1255",      "GEORGIAN-PS", "ISO-8859-1", "ISO-8859-2",
        "ISO-8859-3",  "ISO-8859-5",  "ISO-8859-6",  "ISO-8859-7",  "ISO-8859-8", "ISO-8859-9",
        "ISO-8859-10", "ISO-8859-13", "ISO-8859-14", "ISO-8859-15", "KOI8-R",     "KOI8-T",
        "KOI8-U",      "PT154",       "RK1048",      "TIS-620"};
    const std::vector<std::string> named = NamedInTheLine();
    ASSERT_FALSE(named.empty()) << NoCharsetLine;
    for (const char* set : LocaleSets) {
        const bool taken = GlyphsOfCharset(set) != nullptr;
        const bool inLine = std::find(named.begin(), named.end(), set) != named.end();
        EXPECT_EQ(taken, inLine) << set << (taken ? " is taken" : " is refused")
                                 << ", and the line " << (inLine ? "names it" : "does not name it");
    }
    for (const std::string& name : named) {
        EXPECT_NE(std::find(std::begin(LocaleSets), std::end(LocaleSets), name),
                  std::end(LocaleSets))
            << name << " is no set a locale names";
    }
    EXPECT_EQ(std::find(named.begin(), named.end(), "CP866"), named.end());
}

}  // namespace
