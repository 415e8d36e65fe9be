/*
 * Checks what StartUp leaves on the screen and in the shared fields of a virtual PC that each test
 * powers on itself. ExpectedScreen builds the wanted characters and attributes, which one test
 * compares with the real cells after starting from three different screens. Another test repeats
 * the random draws from the same seed to predict where the symbol starts and which way it moves.
 * The last one varies the time of day until the symbol's whole start range has been seen.
 */
#include <gtest/gtest.h>

#include "lifecycle/startup.h"
#include "platform/platform_internal.h"
#include "support/fixture.h"
#include "support/layout_texts.h"

namespace {

using layout::HelpLines;
using layout::Title;

// The screen start-up must leave, cell by cell. Blank cells keep the foreground of the attribute
// the console had at start (it never shows on a blank); their background is what counts.
struct ExpectedScreen {
    // Indexed by the screen's own row numbers, so element 0 stays unused; the same holds for row 0
    // and column 0 of attr.
    std::string chars[26];  // rows 1 to 25, UTF-8
    uint8_t attr[26][81];

    // Takes only the low four bits of the start attribute; higher bits would mix with the
    // background set here.
    explicit ExpectedScreen(uint8_t startForeground) {
        for (int y = 1; y <= 25; ++y) {
            chars[y] = std::string(80, ' ');
            const bool frame = (y == 2 || y == 17) || (y > 2 && y < 17);
            for (int x = 1; x <= 80; ++x) {
                // Rows 2 and 17 are blue across, the rows between them only in columns 1 and 80. A
                // start attribute of 0x07 gives 0x17 on the frame and 0x07 elsewhere.
                const bool blue = y == 2 || y == 17 || (frame && (x == 1 || x == 80));
                attr[y][x] = static_cast<uint8_t>(startForeground | (blue ? 0x10 : 0x00));
            }
        }
        // The texts go in after the loop because Put replaces the attributes that the loop has
        // set; under the title, blue turns into 0x0F.
        Put(25, 2, Title);
        Put(30, 3, "Поток 1:");
        Put(30, 4, "Поток 2:");
        for (int i = 0; i < 6; ++i)
            Put(2, 18 + i, HelpLines[i]);
    }

    // Text in attribute 0Fh from (x, y); characters counted as code points.
    void Put(int x, int y, const std::string& utf8) {
        // Cyrillic letters take two bytes each in UTF-8, so a byte offset isn't a column. Both the
        // text and the row are widened to one element per cell, and DecodeUtf8 moves the index on
        // itself.
        std::u32string wide;
        for (size_t i = 0; i < utf8.size();) {
            wide += DecodeUtf8(utf8.data(), utf8.size(), i);
        }
        std::string& row = chars[y];
        std::u32string rowWide;
        for (size_t i = 0; i < row.size();)
            rowWide += DecodeUtf8(row.data(), row.size(), i);
        for (size_t k = 0; k < wide.size(); ++k) {
            // The string counts from 0 and attr from 1: text at x = 30 starts at element 29 here
            // and at attr[y][30]. It must end by column 80.
            rowWide[static_cast<size_t>(x - 1) + k] = wide[k];
            attr[y][static_cast<size_t>(x) + k] = 0x0F;
        }
        row.clear();
        for (char32_t cp : rowWide) {
            char out[4];
            // Each character passes through its CP866 byte, so the row holds the form that a
            // screen byte converts to. The returned length is needed because out has no
            // terminator.
            row.append(out, static_cast<size_t>(
                                Cp866ToUtf8(static_cast<uint8_t>(Cp866FromUnicode(cp)), out)));
        }
    }
};

class StartUpTest : public VirtualPcTest {};

TEST_F(StartUpTest, LayoutMatchesTheScreenMapWhateverTheScreenHeld) {
    struct Before {
        uint8_t character;
        uint8_t attribute;
    };
    // The second and third screens are full of visible characters on coloured backgrounds, so a
    // cell that start-up fails to clear shows up. From 0xCE only the foreground 0x0E may remain.
    for (const Before before : {Before{' ', 0x07}, Before{'#', 0xCE}, Before{0xDB, 0x71}}) {
        PowerOn({.arguments = {"1", "0"},
                 .screenAttribute = before.attribute,
                 .screenCharacter = before.character,
                 .cursorX = 5,
                 .cursorY = 9});
        StartUp();
        const ExpectedScreen expected(before.attribute & 0x0F);
        for (int16_t y = 1; y <= 25; ++y) {
            EXPECT_EQ(vpc::RowText(y), expected.chars[y]) << "row " << y;
            for (int16_t x = 1; x <= 80; ++x) {
                // Stops at the first wrong cell instead of reporting up to 2000 of them.
                ASSERT_EQ(vpc::AttrAt(x, y), expected.attr[y][x])
                    << "cell " << x << "," << y << " start attribute " << int(before.attribute);
            }
        }
        // The cursor was put at 5,9 at power-on, so start-up itself must have moved it to the row
        // below the last help line.
        EXPECT_EQ(vpc::CursorX(), 2);
        EXPECT_EQ(vpc::CursorY(), 24);
        EXPECT_EQ(ConsoleAttribute(), 0x0F);
    }
}

TEST_F(StartUpTest, TitleBandIsBlackInTheBlueEdge) {
    PowerOn({.arguments = {"1", "0"}});
    StartUp();
    // The mask keeps only the background colour, because the foreground of a blank cell depends on
    // the start attribute.
    EXPECT_EQ(vpc::AttrAt(24, 2) & 0x70, 0x10);
    for (int16_t x = 25; x <= 57; ++x)
        EXPECT_EQ(vpc::AttrAt(x, 2), 0x0F) << x;
    EXPECT_EQ(vpc::AttrAt(58, 2) & 0x70, 0x10);
}

TEST_F(StartUpTest, GivesEveryFieldItsStartValue) {
    PowerOn({.arguments = {"4", "0"}, .timeOfDay = {23, 59, 58, 37}, .seed = 99});
    // Set after power-on and before StartUp, to values that must survive it. exitRequested is the
    // opposite: it is set to true so that the false below proves a reset.
    shared.clockX = 71;
    shared.clockY = 25;
    shared.lineRow = 1;
    shared.exitRequested.store(true);
    StartUp();

    // The four draws, in their order, from the source seeded by the time of day.
    Randomize();
    // The order of the draws matters, since each one advances the generator. Random(2) gives 0 or
    // 1, which becomes a step of -1 or 1.
    const int16_t dx = Random(2) == 1 ? 1 : -1;
    const int16_t dy = Random(2) == 1 ? 1 : -1;
    // Random(20) gives 0 to 19, hence columns 40 to 59; the row below likewise falls in 12 to 21.
    const int16_t x = static_cast<int16_t>(40 + Random(20));
    const int16_t y = static_cast<int16_t>(12 + Random(10));

    EXPECT_FALSE(shared.exitRequested.load());
    EXPECT_EQ(shared.clockHour, 23);
    EXPECT_EQ(shared.clockMinute, 59);
    EXPECT_EQ(shared.clockSecond, 58);
    // The time of day carries hundredths, so 37 becomes 370 milliseconds.
    EXPECT_EQ(shared.clockMillis, 370);
    EXPECT_EQ(shared.moveDelay.load(), 12);
    EXPECT_EQ(shared.moveTicks, 0);
    EXPECT_EQ(shared.moveDX, dx);
    EXPECT_EQ(shared.moveDY, dy);
    EXPECT_EQ(shared.symbolX.load(), x);
    EXPECT_EQ(shared.symbolY.load(), y);
    EXPECT_TRUE(shared.symbolOn.load());
    EXPECT_TRUE(shared.clockOn.load());
    EXPECT_TRUE(shared.lineOn.load());
    EXPECT_EQ(shared.bufferCount, 0);
    EXPECT_EQ(shared.candidate, 1);
    EXPECT_EQ(shared.lineSpeed.load(), 12);
    EXPECT_EQ(shared.lineTicks, 0);
    // One past the last column, 80.
    EXPECT_EQ(shared.lineStart, 81);
    EXPECT_EQ(shared.searchState.load(), ThreadState::Active);
    EXPECT_EQ(shared.outputState.load(), ThreadState::Waiting);
    EXPECT_EQ(shared.outColumn, 2);
    EXPECT_EQ(shared.outRow, 7);
    EXPECT_EQ(shared.searchExtra.load(), 0);
    EXPECT_EQ(shared.outputExtra.load(), 0);
    // Left alone: the arguments' fields and what the take-over and the dispatcher set.
    EXPECT_EQ(shared.clockX, 71);
    EXPECT_EQ(shared.clockY, 25);
    EXPECT_EQ(shared.lineRow, 1);
    EXPECT_EQ(shared.sliceBase, 0);
    EXPECT_EQ(shared.oldTickHandler, nullptr);
    // Start-up draws neither the clock nor the running line.
    EXPECT_EQ(vpc::RowText(1), std::string(80, ' '));
    EXPECT_EQ(vpc::RowText(25), std::string(80, ' '));
}

TEST_F(StartUpTest, SymbolStartCellCoversItsWholeRange) {
    bool seenColumn[80] = {};
    bool seenRow[26] = {};
    for (int seedHour = 0; seedHour < 24; ++seedHour) {
        // 34 values for each of 24 hours make 816 starts, many more than the 20 columns and 10
        // rows to be hit.
        for (int hundredths = 0; hundredths < 100; hundredths += 3) {
            PowerOn({.arguments = {"1", "0"},
                     .timeOfDay = {static_cast<uint16_t>(seedHour), 0, 0,
                                   static_cast<uint16_t>(hundredths)}});
            StartUp();
            const int16_t x = shared.symbolX.load(), y = shared.symbolY.load();
            // Must stay an assertion that ends the test, as x and y index the arrays below.
            ASSERT_TRUE(x >= 40 && x <= 59) << x;
            ASSERT_TRUE(y >= 12 && y <= 21) << y;
            seenColumn[x - 1] = seenRow[y] = true;
        }
    }
    for (int x = 40; x <= 59; ++x)
        EXPECT_TRUE(seenColumn[x - 1]) << x;
    for (int y = 12; y <= 21; ++y)
        EXPECT_TRUE(seenRow[y]) << y;
}

}  // namespace
