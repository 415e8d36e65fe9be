/*
 * Checks on the virtual PC that WriteAt cuts text at the right edge, keeps the moving symbol's
 * saved cell in step, and ends the process for coordinates out of range. The tests read results
 * back from video memory and from shared, which the fixture renews before each test. The last test
 * covers the cursor shapes.
 */
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "screen/screen.h"
#include "support/fixture.h"

namespace {

class WriteAtTest : public VirtualPcTest {
  protected:
    void SetUp() override {
        // Must run first: it zeroes shared and would wipe the values stored below.
        VirtualPcTest::SetUp();
        // The symbol stands far from the rows the tests write.
        shared.symbolX.store(1);
        shared.symbolY.store(25);
        shared.savedAttr.store(0x33);
        shared.savedChar.store('s');
    }
};

TEST_F(WriteAtTest, CutsAtColumn80AndNeverTouchesTheNextRow) {
    struct Case {
        const char* name;
        int16_t x;
        Text text;
        const char* row;  // columns 71 to 80 afterwards
    };
    // From column 75 six cells are left (80 - 75 + 1), so "012345" stays, after the four blanks of
    // columns 71 to 74.
    const Case cases[] = {
        {"ten at 75", 75, "0123456789"_cp866, "    012345"},
        {"one at 80", 80, "ab"_cp866, "         a"},
        {"start at 81", 81, "ab"_cp866, "          "},
        {"start far right", 32767, "ab"_cp866, "          "},
        {"empty", 71, Text{}, "          "},
        {"fits", 71, "Время"_cp866, "Время     "},
    };
    for (const Case& c : cases) {
        vpc::PowerOn({});
        WriteAt(c.text, AttrYellow, {c.x, 5});
        EXPECT_EQ(vpc::RowText(5, 71, 80), c.row) << c.name;
        EXPECT_EQ(vpc::RowText(6), std::string(80, ' ')) << c.name;
        for (int16_t x = 71; x <= 80; ++x) {
            // Works only while no case's text contains a blank.
            const bool written = vpc::CharAt(x, 5) != ' ';
            EXPECT_EQ(vpc::AttrAt(x, 5), written ? AttrYellow : 0x07) << c.name << " column " << x;
        }
    }
}

TEST_F(WriteAtTest, EmptyTextLeavesTheSavedCellAlone) {
    shared.symbolX.store(10);
    shared.symbolY.store(5);
    WriteAt(Text{}, AttrWhite, {10, 5});
    EXPECT_EQ(shared.savedChar.load(), 's');
    EXPECT_EQ(shared.savedAttr.load(), 0x33);
}

TEST_F(WriteAtTest, TextOverTheSymbolShowsAtOnceAndBecomesItsSavedCell) {
    shared.symbolX.store(12);
    shared.symbolY.store(5);
    // The text covers columns 11 to 13, so the symbol's column 12 gets 'b'.
    WriteAt("abc"_cp866, AttrWhite, {11, 5});
    EXPECT_EQ(vpc::RowText(5, 11, 13), "abc");
    EXPECT_EQ(shared.savedChar.load(), 'b');
    EXPECT_EQ(shared.savedAttr.load(), AttrWhite);
}

TEST_F(WriteAtTest, CoordinatesOffTheScreenAreRangeErrors) {
    struct Case {
        int16_t x, y;
    };
    // Column 81 alone is legal, as the cut test shows; with row 26 it must still fail.
    for (const Case c : {Case{1, 0}, Case{1, 26}, Case{0, 5}, Case{-3, 5}, Case{81, 26}}) {
        vpc::PowerOn({});
        // ExitCodeOf gives -1 if WriteAt returns, so an unchecked coordinate fails here too.
        EXPECT_EQ(ExitCodeOf([&] {
                      WriteAt("a"_cp866, AttrWhite, {c.x, c.y});
                  }),
                  201)
            << c.x << "," << c.y;
    }
    // Even an empty text is checked.
    EXPECT_EQ(ExitCodeOf([] { WriteAt(Text{}, AttrWhite, {1, 0}); }), 201);
}

TEST_F(WriteAtTest, CursorShapes) {
    SetCursorShape(CursorHidden);
    EXPECT_EQ(vpc::CursorShapeNow(), 0x2000);
    SetCursorShape(CursorUnderline);
    EXPECT_EQ(vpc::CursorShapeNow(), 0x0607);
}

}  // namespace
