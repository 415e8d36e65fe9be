/*
 * Checks what TakeOver does once start-up is done: it takes the timer and keyboard vectors, moves
 * and draws the symbol, draws both indicators and hides the cursor. StartWith runs PowerOn,
 * ParseCommandLine and StartUp in that order and then copies the whole screen into before_, the
 * reference for what the symbol covers and must give back. The last test repeats the take-over
 * with a key pressed at a different operation each time.
 */
#include <gtest/gtest.h>

#include "keyboard/key_handler.h"
#include "lifecycle/command_line.h"
#include "lifecycle/startup.h"
#include "lifecycle/takeover.h"
#include "platform/platform_internal.h"
#include "screen/screen.h"
#include "support/fixture.h"
#include "tick/moving_symbol.h"
#include "tick/tick_handler.h"

namespace {

// Character and attribute compare as one value, so a cell restored with the wrong colour counts as
// different.
struct Cell {
    uint8_t ch, attr;
    bool operator==(const Cell&) const = default;
};

class TakeOverTest : public VirtualPcTest {
  protected:
    // Start-up done, and what it left on the screen kept.
    void StartWith(std::vector<std::string> arguments) {
        PowerOn({.arguments = std::move(arguments)});
        ParseCommandLine();
        StartUp();
        for (int16_t y = 1; y <= 25; ++y) {
            for (int16_t x = 1; x <= 80; ++x)
                before_[y][x] = {vpc::CharAt(x, y), vpc::AttrAt(x, y)};
        }
    }
    Cell Now(int16_t x, int16_t y) { return {vpc::CharAt(x, y), vpc::AttrAt(x, y)}; }
    // Indexed row first, from 1, whereas Now takes the column first.
    Cell before_[26][81];
};

TEST_F(TakeOverTest, FirstStepTakesBothVectorsDrawsTheIndicatorsAndHidesTheCursor) {
    StartWith({"1", "0"});
    // Read before TakeOver, which steps the symbol on and replaces both vectors.
    const int16_t startX = shared.symbolX.load(), startY = shared.symbolY.load();
    const InterruptHandler biosTimer = GetVector(Vector::Timer);
    const InterruptHandler biosKeyboard = GetVector(Vector::Keyboard);
    TakeOver();

    const int16_t x = shared.symbolX.load(), y = shared.symbolY.load();
    EXPECT_EQ(x, startX + shared.moveDX);
    EXPECT_EQ(y, startY + shared.moveDY);
    EXPECT_EQ(Now(x, y), (Cell{'O', AttrMagenta}));
    EXPECT_EQ(shared.savedChar.load(), before_[y][x].ch);
    EXPECT_EQ(shared.savedAttr.load(), before_[y][x].attr);
    // The symbol first appears one step on from its start cell, which must look untouched.
    EXPECT_EQ(Now(startX, startY), before_[startY][startX]);

    EXPECT_EQ(shared.oldTickHandler, biosTimer);
    EXPECT_EQ(shared.oldKeyHandler, biosKeyboard);
    EXPECT_EQ(GetVector(Vector::Timer), TickHandler);
    EXPECT_EQ(GetVector(Vector::Keyboard), KeyHandler);

    EXPECT_EQ(vpc::RowText(23, 25, 60), "Задержка движения символа  12 [1-50]");
    EXPECT_EQ(vpc::RowText(24, 25, 60), "Скорость бегущей строки    12 [1-16]");
    for (int16_t col = 25; col <= 60; ++col) {
        EXPECT_EQ(vpc::AttrAt(col, 23), AttrYellow);
        EXPECT_EQ(vpc::AttrAt(col, 24), AttrYellow);
    }
    EXPECT_EQ(vpc::CursorShapeNow(), CursorHidden);
}

// The first cell can lie on the frame's bottom edge or on a help line; what lay there comes back.
TEST_F(TakeOverTest, FirstCellOnTheFrameOrAHelpLineComesBackWhenTheSymbolMovesOn) {
    struct Case {
        int16_t x, y, dx, dy;
    };
    // The first steps land on (46,17), the bottom edge; (39,18), the first help line; (51,22), the
    // fifth; and (60,11), inside the frame.
    for (const Case c :
         {Case{45, 16, 1, 1}, Case{40, 17, -1, 1}, Case{50, 21, 1, 1}, Case{59, 12, 1, -1}}) {
        StartWith({"1", "0"});
        // Replaces the random start drawn by StartUp, so it has to come after StartWith and before
        // TakeOver.
        shared.symbolX.store(c.x);
        shared.symbolY.store(c.y);
        shared.moveDX = c.dx;
        shared.moveDY = c.dy;
        TakeOver();
        const int16_t fx = static_cast<int16_t>(c.x + c.dx), fy = static_cast<int16_t>(c.y + c.dy);
        EXPECT_EQ(Now(fx, fy), (Cell{'O', AttrMagenta}));
        MoveSymbol();
        EXPECT_EQ(Now(fx, fy), before_[fy][fx]) << fx << "," << fy;
    }
}

// A key that changes an indicator's value while the take-over draws that indicator: whichever
// drawing comes last, the indicator ends showing the value in force.
TEST_F(TakeOverTest, IndicatorsShowTheCurrentValueWhateverMomentAKeyComes) {
    struct Case {
        const char* name;
        uint8_t key;
        int16_t row;
        // A function, so the text is made after the run from the value then in force, whether or
        // not the key changed it.
        std::function<std::string()> expected;
    };
    const Case cases[] = {
        {"key 6", 0x07, 23,
         [] { return vpc::Utf8(NumberText(shared.moveDelay.load(), 3)) + " [1-50]"; }},
        {"key 4", 0x05, 24,
         [] { return vpc::Utf8(NumberText(shared.lineSpeed.load(), 3)) + " [1-16]"; }},
    };
    StartWith({"1", "0"});
    // A run without a key counts the operations of one take-over, which sets how many moments are
    // tried below.
    const uint64_t first = vpc::OperationCount();
    TakeOver();
    const uint64_t operations = vpc::OperationCount() - first;
    for (const Case& c : cases) {
        for (uint64_t k = 0; k < operations; ++k) {
            StartWith({"1", "0"});
            // Taken after StartWith, so that k counts from the first operation of TakeOver. The
            // equality test picks one index, so operations that follow do not press the key again.
            const uint64_t start = vpc::OperationCount();
            vpc::OnOperation([&](uint64_t index) {
                if (index == start + k) {
                    vpc::Key(c.key);
                    // The release code is the press code with bit 7 set: 07h gives 87h.
                    vpc::Key(static_cast<uint8_t>(c.key | 0x80));
                }
            });
            TakeOver();
            // The hook refers to start and k, so it is removed before they go out of scope and
            // before the next StartWith.
            vpc::OnOperation(nullptr);
            // Columns 51 to 60 hold the three-digit number field and the limits, such as " 12
            // [1-50]".
            EXPECT_EQ(vpc::RowText(c.row, 51, 60), c.expected()) << c.name << " at operation " << k;
        }
    }
}

}  // namespace
