/*
 * Pins down texts in code page 866: literals converted by the compiler, the table between bytes
 * and Unicode, numbers laid out as text, and joining at the length limit. Results are compared as
 * raw bytes or, through vpc::Utf8, as readable strings. A failed static_assert stops the build,
 * not the run.
 */
#include <gtest/gtest.h>

#include "base/cp866.h"
#include "base/text.h"
#include "platform/virtual/virtual_pc.h"

namespace {

// Only the first length entries of chars belong to the text.
std::string Bytes(const Text& t) {
    return std::string(t.chars.begin(), t.chars.begin() + t.length);
}

TEST(Cp866Literal, ConvertsCyrillicAndSymbolsAtCompileTime) {
    constexpr Text t = "АЯая рё Ё№░█☺⌂"_cp866;
    static_assert(t.length == 14);
    EXPECT_EQ(Bytes(t),
              std::string("\x80\x9F\xA0\xEF\x20\xE0\xF1\x20\xF0\xFC\xB0\xDB\x01\x7F", 14));
    // A blank is 20h, never the blank-looking 00h.
    static_assert(" "_cp866.chars[0] == 0x20);
    static_assert("Процесс работы с простыми числами"_cp866.length == 33);
}

TEST(Cp866Table, RoundTripsEveryByteButZero) {
    // Zero is left out: it maps to a blank, which converts back to 20h.
    for (int b = 1; b < 256; ++b) {
        EXPECT_EQ(Cp866FromUnicode(Cp866ToUnicode[static_cast<size_t>(b)]), b) << "byte " << b;
    }
    EXPECT_EQ(Cp866ToUnicode[0], U' ');
    EXPECT_EQ(Cp866ToUnicode[0x01], U'☺');
    EXPECT_EQ(Cp866ToUnicode[0x1F], U'▼');
    EXPECT_EQ(Cp866ToUnicode[0xFC], U'№');
    EXPECT_EQ(Cp866ToUnicode[0xFF], U'\u00A0');
    EXPECT_EQ(Cp866FromUnicode(U'€'), -1);
    EXPECT_EQ(vpc::Utf8("Текст строки"_cp866), "Текст строки");
}

TEST(NumberText, RightAlignsWithoutCutting) {
    struct Case {
        int64_t value;
        int width;
        const char* text;
    };
    // The width is a minimum, so 12345 keeps five digits at width 3. INT64_MIN has no positive
    // counterpart in 64 bits, so plain negation would overflow.
    const Case cases[] = {
        {7, 3, "  7"},   {12, 3, " 12"},
        {100, 3, "100"}, {12345, 3, "12345"},
        {0, 0, "0"},     {751, 0, "751"},
        {-7, 3, " -7"},  {2147483647, 0, "2147483647"},
        {5, 1, "5"},     {INT64_MIN, 0, "-9223372036854775808"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vpc::Utf8(NumberText(c.value, c.width)), c.text)
            << c.value << " width " << c.width;
    }
}

TEST(FixedText, RoundsToTheNearestHundredthHalfUp) {
    struct Case {
        double value;
        int width;
        const char* text;
    };
    // 0.125 is exact in binary, a true tie: half up gives 0.13, half to even 0.12. 99.999 carries
    // into a new digit and outgrows its width.
    const Case cases[] = {
        {0.0, 2, "0.00"},     {1.0 / 15 * 100, 2, "6.67"}, {2.0 / 15 * 100, 2, "13.33"},
        {100.0, 2, "100.00"}, {0.125, 2, "0.13"},          {0.005, 0, "0.01"},
        {2.5, 6, "  2.50"},   {99.999, 2, "100.00"},       {0.004, 2, "0.00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vpc::Utf8(FixedText(c.value, c.width, 2)), c.text) << c.value;
    }
}

TEST(Concat, CutsAt255Characters) {
    Text a;
    a.length = 250;
    a.chars.fill('a');
    // 250 + 7 is 257, two too many: "gh" is dropped and 'f' lands at index 254.
    const Text joined = Concat(a, "bcdefgh"_cp866);
    EXPECT_EQ(joined.length, 255);
    EXPECT_EQ(joined.chars[254], 'f');
}

}  // namespace
