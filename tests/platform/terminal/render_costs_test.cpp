// The renderer's byte counts against the encoder: every choice the renderer makes is made on the
// counts, so each must be the length of what the encoder sends for the same sequence.

#include "platform/terminal/render_costs.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace render;

size_t Sent(void (*put)(Out&, int, int, ColourMode), int a, int b, ColourMode mode) {
    std::vector<char> bytes(256);
    Out out{bytes.data(), Utf8Glyphs};
    put(out, a, b, mode);
    return out.length;
}

// Every change of style, from an unknown pen and from each style to each, in every mode.
TEST(RenderCosts, ColourCodesAreCountedAsTheyAreSent) {
    for (const ColourMode mode :
         {ColourMode::TrueColour, ColourMode::Ansi16, ColourMode::Monochrome}) {
        for (int from = NoPen; from <= 0xFF; ++from) {
            for (int to = 0; to <= 0xFF; ++to) {
                const size_t sent = Sent(PutStyleChange, from, to, mode);
                ASSERT_EQ(static_cast<size_t>(StyleChangeBytes(from, to, mode)), sent)
                    << "mode " << static_cast<int>(mode) << ", from " << from << " to " << to;
            }
        }
    }
}

// Counts of one digit to five (a terminal far wider than the screen), and every cell's address.
TEST(RenderCosts, CountsAndAddressesAreCountedAsTheyAreSent) {
    std::vector<char> bytes(64);
    for (int n = 1; n <= 99999; n = n < 1200 ? n + 1 : n * 3 + 7) {
        Out out{bytes.data(), Utf8Glyphs};
        PutCountedCode(out, n, 'C');
        ASSERT_EQ(static_cast<size_t>(CountedCodeBytes(n)), out.length) << n;
    }
    for (int y = 1; y <= 300; ++y) {
        for (int x = 1; x <= 300; ++x) {
            Out out{bytes.data(), Utf8Glyphs};
            PutMoveTo(out, x, y);
            ASSERT_EQ(static_cast<size_t>(AbsoluteMoveBytes(x, y)), out.length) << x << ';' << y;
        }
    }
}

}  // namespace
