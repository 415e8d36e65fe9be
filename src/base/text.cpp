#include "base/text.h"

#include <charconv>
#include <cmath>

namespace {

// Appends text b to a, dropping what passes 255 characters.
void Append(Text& a, const Text& b) {
    for (std::size_t i = 0; i < b.length && a.length < TextCapacity; ++i) {
        a.chars[a.length++] = b.chars[i];
    }
}

void AppendByte(Text& a, uint8_t byte) {
    if (a.length < TextCapacity)
        a.chars[a.length++] = byte;
}

// The text after as many blanks as bring it to width characters; a text of width or more is left
// as it is.
Text Aligned(const Text& body, int width) {
    Text out;
    for (int pad = width - body.length; pad > 0 && out.length < TextCapacity; --pad) {
        out.chars[out.length++] = ' ';
    }
    Append(out, body);
    return out;
}

// The decimal digits of magnitude, after a minus sign when negative. std::to_chars allocates
// nothing and reads no locale, so this is safe inside an interrupt handler.
Text Digits(uint64_t magnitude, bool negative) {
    char digits[20];  // 18,446,744,073,709,551,615 has 20
    const char* end = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
    Text body;
    if (negative)
        AppendByte(body, '-');
    for (const char* d = digits; d < end; ++d)
        AppendByte(body, static_cast<uint8_t>(*d));
    return body;
}

}  // namespace

Text Concat(const Text& a, const Text& b) {
    Text out = a;
    Append(out, b);
    return out;
}

Text Concat(const Text& a, const Text& b, const Text& c) {
    return Concat(Concat(a, b), c);
}

Text NumberText(int64_t value, int width) {
    const bool negative = value < 0;
    const uint64_t magnitude =
        negative ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    return Aligned(Digits(magnitude, negative), width);
}

Text FixedText(double value, int width, int decimals) {
    double scale = 1;
    for (int i = 0; i < decimals; ++i)
        scale *= 10;
    // A half rounds up: floor(x + 0.5).
    const double units = std::floor(value * scale + 0.5);
    const bool negative = units < 0;
    const uint64_t magnitude = static_cast<uint64_t>(negative ? -units : units);
    const uint64_t unit = static_cast<uint64_t>(scale);
    Text body = Digits(magnitude / unit, negative && magnitude != 0);
    if (decimals > 0) {
        AppendByte(body, '.');
        const Text fraction = Digits(magnitude % unit, false);
        for (int pad = decimals - fraction.length; pad > 0; --pad)
            AppendByte(body, '0');
        Append(body, fraction);
    }
    return Aligned(body, width);
}

Text TextFromBytes(const char* bytes) {
    Text out;
    if (bytes == nullptr)
        return out;
    while (bytes[out.length] != '\0' && out.length < TextCapacity) {
        out.chars[out.length] = static_cast<uint8_t>(bytes[out.length]);
        ++out.length;
    }
    return out;
}

// Reached only at run time, where a caller of DecodeUtf8 gets what the bad bytes decode to; at
// compile time their being non-constexpr is the error.
void LiteralHasCharacterOutsideCodePage866() {}
void LiteralLongerThan255Characters() {}
void LiteralIsNotValidUtf8() {}
