// Code page 866 as a PC shows it: the Cyrillic code page of Russian DOS, with the PC's own glyphs
// for the control bytes 01h-1Fh and 7Fh (a PC draws a glyph for every byte; byte 00h is a blank).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Unicode of each of the 256 bytes as a PC draws it.
inline constexpr std::array<char32_t, 256> Cp866ToUnicode = [] {
    std::array<char32_t, 256> t{};
    constexpr char32_t low[32] = {
        0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00h-07h
        0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08h-0Fh
        0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10h-17h
        0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18h-1Fh
    };
    // B0h-DFh: shades, box drawing and blocks, as in code page 437.
    constexpr char32_t graphics[48] = {
        0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0h-B7h
        0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8h-BFh
        0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0h-C7h
        0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8h-CFh
        0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0h-D7h
        0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8h-DFh
    };
    constexpr char32_t high[16] = {
        0x0401, 0x0451, 0x0404, 0x0454,
        0x0407, 0x0457, 0x040E, 0x045E,  // F0h-F7h Ё ё Є є Ї ї Ў ў
        0x00B0, 0x2219, 0x00B7, 0x221A,
        0x2116, 0x00A4, 0x25A0, 0x00A0,  // F8h-FFh ° ∙ · √ № ¤ ■ nbsp
    };
    for (std::size_t b = 0; b < 32; ++b)
        t[b] = low[b];
    for (std::size_t b = 0x20; b < 0x7F; ++b)
        t[b] = static_cast<char32_t>(b);
    t[0x7F] = 0x2302;  // ⌂
    for (std::size_t b = 0x80; b < 0xB0; ++b)
        t[b] = static_cast<char32_t>(0x0410 + (b - 0x80));  // А-Я, а-п
    for (std::size_t b = 0xB0; b < 0xE0; ++b)
        t[b] = graphics[b - 0xB0];
    for (std::size_t b = 0xE0; b < 0xF0; ++b)
        t[b] = static_cast<char32_t>(0x0440 + (b - 0xE0));  // р-я
    for (std::size_t b = 0xF0; b < 0x100; ++b)
        t[b] = high[b - 0xF0];
    return t;
}();

// The byte of code page 866 that shows cp, or -1 when there is none. Printable ASCII maps to
// itself, so a blank is 20h and never the blank-looking 00h.
constexpr int Cp866FromUnicode(char32_t cp) {
    if (cp >= 0x20 && cp < 0x7F)
        return static_cast<int>(cp);
    for (std::size_t b = 0x80; b < 0x100; ++b) {
        if (Cp866ToUnicode[b] == cp)
            return static_cast<int>(b);
    }
    for (std::size_t b = 1; b < 0x20; ++b) {
        if (Cp866ToUnicode[b] == cp)
            return static_cast<int>(b);
    }
    if (cp == Cp866ToUnicode[0x7F])
        return 0x7F;
    return -1;
}

// Writes the UTF-8 form of the byte's glyph into out (room for 4 bytes); returns its length.
int Cp866ToUtf8(uint8_t byte, char* out);
