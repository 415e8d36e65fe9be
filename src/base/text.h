// Texts: length-prefixed strings of up to 255 code-page-866 bytes in fixed storage.
//
// The system's texts are written in the source as UTF-8 literals with the suffix _cp866 and turned
// into code page 866 while compiling; a character that code page 866 lacks stops the build.
// Nothing here allocates, so texts may be built inside the interrupt handlers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/cp866.h"

constexpr int TextCapacity = 255;

struct Text {
    uint8_t length = 0;
    std::array<uint8_t, TextCapacity> chars{};  // chars[0] is character 1

    constexpr bool operator==(const Text& other) const {
        if (length != other.length)
            return false;
        for (std::size_t i = 0; i < length; ++i) {
            if (chars[i] != other.chars[i])
                return false;
        }
        return true;
    }
};

// Reached by a literal that code page 866 cannot hold; being non-constexpr, it makes the
// compile-time conversion fail.
void LiteralHasCharacterOutsideCodePage866();
void LiteralLongerThan255Characters();
void LiteralIsNotValidUtf8();

// Decodes one UTF-8 sequence from s at i, advancing i. Used at compile time for literals.
constexpr char32_t DecodeUtf8(const char* s, std::size_t n, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    int extra = 0;
    char32_t cp = 0;
    if (lead < 0x80) {
        cp = lead;
    } else if ((lead & 0xE0) == 0xC0) {
        cp = lead & 0x1F;
        extra = 1;
    } else if ((lead & 0xF0) == 0xE0) {
        cp = lead & 0x0F;
        extra = 2;
    } else if ((lead & 0xF8) == 0xF0) {
        cp = lead & 0x07;
        extra = 3;
    } else {
        LiteralIsNotValidUtf8();
    }
    ++i;
    for (int k = 0; k < extra; ++k, ++i) {
        if (i >= n || (byte(i) & 0xC0) != 0x80)
            LiteralIsNotValidUtf8();
        cp = (cp << 6) | (byte(i) & 0x3F);
    }
    return cp;
}

// The literal "..."_cp866: a UTF-8 literal turned into a Text of code page 866 while compiling.
consteval Text operator""_cp866(const char* s, std::size_t n) {
    Text text;
    std::size_t i = 0;
    while (i < n) {
        const char32_t cp = DecodeUtf8(s, n, i);
        const int code = Cp866FromUnicode(cp);
        if (code < 0)
            LiteralHasCharacterOutsideCodePage866();
        if (text.length == TextCapacity)
            LiteralLongerThan255Characters();
        text.chars[text.length++] = static_cast<uint8_t>(code);
    }
    return text;
}

// a followed by b, cut at 255 characters.
Text Concat(const Text& a, const Text& b);
Text Concat(const Text& a, const Text& b, const Text& c);

// The decimal digits of value, right-aligned in width columns with leading blanks and never cut;
// width 0 gives the digits alone. A minus sign stands before the digits of a negative value.
Text NumberText(int64_t value, int width);

// value in fixed point with the given number of decimals, rounded to the nearest unit of the last
// decimal with a half rounding up, at least one digit before the point, right-aligned in width.
Text FixedText(double value, int width, int decimals);

// The bytes of a host string (an argument, say) taken as they are, cut at 255.
Text TextFromBytes(const char* bytes);
