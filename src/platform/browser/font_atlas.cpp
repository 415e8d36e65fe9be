// The browser PC's font, made at build time: reads an 8x16 PC Screen Font (PSF 1 or 2, with its
// Unicode table) on standard input and writes on standard output the 256 glyphs of code page 866
// in byte order, 16 bytes a glyph, one byte a scan line, the leftmost pixel in bit 7 — the layout
// of the adapter's own character generator. A glyph the font lacks stops the build with its byte
// and code point named, so the page never shows a made-up character.
//
// A host tool: it runs on the build machine, not in the page.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "base/cp866.h"

namespace {

constexpr int GlyphWidth = 8;
constexpr int GlyphHeight = 16;
constexpr int Glyphs = 256;

// PSF 1: 2 magic bytes, a mode byte and the glyph's height; 256 glyphs (512 with mode bit 0);
// mode bit 1 or 2: a Unicode table of 16-bit little-endian code points follows the glyphs, each
// glyph's list ending with FFFFh, FFFEh starting a sequence.
constexpr uint8_t Psf1Magic[] = {0x36, 0x04};
constexpr uint8_t Psf1Mode512 = 0x01;
constexpr uint8_t Psf1ModeHasTable = 0x02 | 0x04;
constexpr uint16_t Psf1Separator = 0xFFFF;
constexpr uint16_t Psf1StartSequence = 0xFFFE;

// PSF 2: a header of eight 32-bit little-endian words (magic, version, header size, flags, glyph
// count, bytes a glyph, height, width); flag bit 0: a Unicode table of UTF-8 follows, each
// glyph's list ending with FFh, FEh starting a sequence.
constexpr uint8_t Psf2Magic[] = {0x72, 0xB5, 0x4A, 0x86};
constexpr uint32_t Psf2HasTable = 0x01;
constexpr uint8_t Psf2Separator = 0xFF;
constexpr uint8_t Psf2StartSequence = 0xFE;

struct Font {
    uint32_t glyphCount = 0;
    uint32_t bytesPerGlyph = 0;
    const uint8_t* glyphs = nullptr;
    std::map<char32_t, uint32_t> glyphOf;  // the first glyph that shows each code point
};

uint32_t Word(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 |
           uint32_t{b[at + 3]} << 24;
}

bool Fail(const char* what) {
    std::fprintf(stderr, "font_atlas: %s\n", what);
    return false;
}

void Map(Font& font, char32_t cp, uint32_t glyph) {
    font.glyphOf.emplace(cp, glyph);
}

bool ReadPsf1(const std::vector<uint8_t>& b, Font& font) {
    const uint8_t mode = b[2];
    font.bytesPerGlyph = b[3];
    font.glyphCount = (mode & Psf1Mode512) != 0 ? 512 : 256;
    const size_t tableAt = 4 + size_t{font.glyphCount} * font.bytesPerGlyph;
    if (b.size() < tableAt)
        return Fail("the font is cut short");
    font.glyphs = b.data() + 4;
    if ((mode & Psf1ModeHasTable) == 0)
        return Fail("the font has no Unicode table");
    size_t at = tableAt;
    for (uint32_t glyph = 0; glyph < font.glyphCount; ++glyph) {
        bool inSequence = false;
        while (true) {
            if (at + 2 > b.size())
                return Fail("the Unicode table is cut short");
            const uint16_t value = static_cast<uint16_t>(b[at] | b[at + 1] << 8);
            at += 2;
            if (value == Psf1Separator)
                break;
            if (value == Psf1StartSequence)
                inSequence = true;
            else if (!inSequence)
                Map(font, value, glyph);
        }
    }
    return true;
}

// One UTF-8 sequence at b[at], advancing at; 0 for a malformed one.
char32_t DecodeOne(const std::vector<uint8_t>& b, size_t& at, size_t end) {
    const uint8_t lead = b[at++];
    int extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : 3;
    char32_t cp = extra == 0 ? lead : static_cast<char32_t>(lead & (0x3F >> extra));
    for (; extra > 0; --extra) {
        if (at >= end || (b[at] & 0xC0) != 0x80)
            return 0;
        cp = cp << 6 | (b[at++] & 0x3F);
    }
    return cp;
}

bool ReadPsf2(const std::vector<uint8_t>& b, Font& font) {
    if (b.size() < 32)
        return Fail("the font's header is cut short");
    const uint32_t headerSize = Word(b, 8);
    const uint32_t flags = Word(b, 12);
    font.glyphCount = Word(b, 16);
    font.bytesPerGlyph = Word(b, 20);
    if (Word(b, 24) != GlyphHeight || Word(b, 28) != GlyphWidth)
        return Fail("the font is not 8x16");
    const size_t tableAt = size_t{headerSize} + size_t{font.glyphCount} * font.bytesPerGlyph;
    if (b.size() < tableAt)
        return Fail("the font is cut short");
    font.glyphs = b.data() + headerSize;
    if ((flags & Psf2HasTable) == 0)
        return Fail("the font has no Unicode table");
    size_t at = tableAt;
    for (uint32_t glyph = 0; glyph < font.glyphCount && at < b.size(); ++glyph) {
        bool inSequence = false;
        while (at < b.size() && b[at] != Psf2Separator) {
            if (b[at] == Psf2StartSequence) {
                inSequence = true;
                ++at;
                continue;
            }
            const char32_t cp = DecodeOne(b, at, b.size());
            if (!inSequence && cp != 0)
                Map(font, cp, glyph);
        }
        ++at;
    }
    return true;
}

bool ReadFont(const std::vector<uint8_t>& b, Font& font) {
    if (b.size() >= 4 && std::memcmp(b.data(), Psf1Magic, sizeof Psf1Magic) == 0) {
        if (!ReadPsf1(b, font))
            return false;
    } else if (b.size() >= 4 && std::memcmp(b.data(), Psf2Magic, sizeof Psf2Magic) == 0) {
        if (!ReadPsf2(b, font))
            return false;
    } else {
        return Fail("standard input is no PSF font (wrong magic)");
    }
    if (font.bytesPerGlyph != GlyphHeight)
        return Fail("the font is not 8x16");
    return true;
}

// Where a font names a glyph by a neighbouring code point: the PC's pointers at 10h and 11h are
// the same shapes as the black triangles that many fonts list instead.
constexpr struct {
    char32_t wanted;
    char32_t alternative;
} Alternatives[] = {
    {0x25BA, 0x25B6},  // ► as ▶
    {0x25C4, 0x25C0},  // ◄ as ◀
};

// The glyph that shows the byte, or none. Byte 00h is a blank on the PC: the table names it
// U+0020 like the space.
const uint32_t* GlyphFor(const Font& font, int byte) {
    const char32_t cp = Cp866ToUnicode[static_cast<size_t>(byte)];
    auto found = font.glyphOf.find(cp);
    for (const auto& a : Alternatives) {
        if (found == font.glyphOf.end() && a.wanted == cp)
            found = font.glyphOf.find(a.alternative);
    }
    return found == font.glyphOf.end() ? nullptr : &found->second;
}

}  // namespace

int main() {
    std::vector<uint8_t> bytes;
    uint8_t chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, stdin)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    Font font;
    if (!ReadFont(bytes, font))
        return 1;

    uint8_t atlas[Glyphs * GlyphHeight];
    int missing = 0;
    for (int byte = 0; byte < Glyphs; ++byte) {
        const uint32_t* glyph = GlyphFor(font, byte);
        if (glyph == nullptr) {
            std::fprintf(stderr, "font_atlas: the font has no glyph for byte %02Xh (U+%04X)\n",
                         byte, static_cast<unsigned>(Cp866ToUnicode[static_cast<size_t>(byte)]));
            ++missing;
            continue;
        }
        std::memcpy(atlas + byte * GlyphHeight, font.glyphs + size_t{*glyph} * GlyphHeight,
                    GlyphHeight);
    }
    if (missing > 0)
        return 1;
    if (std::fwrite(atlas, 1, sizeof atlas, stdout) != sizeof atlas)
        return Fail("cannot write the atlas"), 1;
    return 0;
}
