#include <gtest/gtest.h>

#include <vector>

#include "screen/screen.h"
#include "tick/moving_symbol.h"
#include "tick/running_line.h"
#include "tick/tick_fixture.h"

namespace {

constexpr int16_t RingColumns = 80;
constexpr uint8_t Blank = ' ';

// What a column of the ring holds when the text's first character stands at lineStart.
uint8_t LineCharAt(int16_t lineStart, int16_t x) {
    const int index = (x - lineStart + RingColumns) % RingColumns;
    return index < runningText.length ? runningText.chars[static_cast<size_t>(index)] : Blank;
}

// Whether a column of the ring holds one of the text's characters (its blank included).
bool IsTextColumn(int16_t lineStart, int16_t x) {
    return (x - lineStart + RingColumns) % RingColumns < runningText.length;
}

// Column of the text's first character on the row, 0 while it is hidden.
int16_t FirstCharColumn(int16_t row) {
    for (int16_t x = 1; x <= ScreenColumns; ++x) {
        if (vpc::CharAt(x, row) == runningText.chars[0] && vpc::AttrAt(x, row) == AttrLightBlue) {
            return x;
        }
    }
    return 0;
}

class RunningLineTest : public TickTest {};

TEST_F(RunningLineTest, FirstStepPutsTheTextAtColumn80ThenColumns1To11) {
    Start("1", "1");  // the clock on row 1, the line on row 25
    ShiftRunningLine();
    EXPECT_EQ(shared.lineStart, 80);
    EXPECT_EQ(vpc::RowText(25, 80, 80), "Т");
    EXPECT_EQ(vpc::RowText(25, 1, 11), "екст строки");
    for (int16_t x = 1; x <= ScreenColumns; ++x) {
        const bool text = x == 80 || x <= 11;
        EXPECT_EQ(vpc::AttrAt(x, 25), text ? AttrLightBlue : AttrBlack) << "column " << x;
        if (!text) {
            EXPECT_EQ(vpc::CharAt(x, 25), Blank) << "column " << x;
        }
    }
}

// Every column is a place of the ring: the first character visits 80, 79, ..., 1 and then 80
// again, the whole row showing the text at its place at every step.
TEST_F(RunningLineTest, MakesOneCircuitOfTheRingIn80Steps) {
    Start("1", "1");
    for (int step = 1; step <= 81; ++step) {
        ShiftRunningLine();
        const int16_t expected = static_cast<int16_t>(step <= 80 ? 81 - step : 80);
        ASSERT_EQ(shared.lineStart, expected);
        for (int16_t x = 1; x <= ScreenColumns; ++x) {
            ASSERT_EQ(vpc::CharAt(x, 25), LineCharAt(expected, x)) << "step " << step;
        }
    }
}

// The clock shares the line's row: the line never writes the clock's side, and the text goes on
// behind it in step. Columns 79 and 80 lie beyond a clock at column 71 and stay as they were.
TEST_F(RunningLineTest, KeepsOffTheClocksSideOfTheRow) {
    struct Case {
        const char* corner;
        int16_t keptFrom, keptTo;  // columns the line must never write
        int16_t hiddenAfter;       // the first character's last column before it hides
        int16_t comesBackAt;
        int hiddenSteps;
    };
    const Case cases[] = {
        {"1", 1, 8, 9, 80, 8},
        {"2", 71, 80, 1, 70, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.corner);
        Start(c.corner, "0");
        shared.clockOn.store(false);  // off or on, its last text stays and is kept clear of
        for (int16_t x = c.keptFrom; x <= c.keptTo; ++x) {
            PutCell(x, 1, static_cast<uint8_t>('a' + x - c.keptFrom), 0x17);
        }
        const std::string kept = vpc::RowText(1, c.keptFrom, c.keptTo);

        std::vector<int16_t> columns;
        for (int step = 0; step < 2 * RingColumns; ++step) {
            ShiftRunningLine();
            ASSERT_EQ(vpc::RowText(1, c.keptFrom, c.keptTo), kept) << "step " << step;
            columns.push_back(FirstCharColumn(1));
        }
        // Find a hiding: the character at hiddenAfter, then hidden steps, then back.
        size_t at = 0;
        while (at < columns.size() && columns[at] != c.hiddenAfter)
            ++at;
        const auto hiddenSteps = static_cast<size_t>(c.hiddenSteps);
        ASSERT_LT(at + hiddenSteps + 1, columns.size());
        for (size_t k = 1; k <= hiddenSteps; ++k)
            EXPECT_EQ(columns[at + k], 0) << "step " << k;
        EXPECT_EQ(columns[at + hiddenSteps + 1], c.comesBackAt);
        for (int16_t x = c.keptFrom; x <= c.keptTo; ++x)
            EXPECT_EQ(vpc::AttrAt(x, 1), 0x17);
    }
}

// The symbol stands on a cell of the line's row when the line steps. The line shows on that cell
// at once, and when the symbol moves on, the cell holds what the line wrote last: neither the
// character that lay there when the symbol came (the line has moved it on) nor a blank that the
// line has since replaced by a character.
TEST_F(RunningLineTest, SymbolLeavesTheLinesLatestCellBehind) {
    struct Case {
        const char* name;
        int16_t column;  // the symbol's cell on row 25 after the first line step
    };
    const Case cases[] = {
        {"on a character that moves on", 3},  // с, then т
        {"on a blank that gets a character", 79},
        {"on a character that becomes blank", 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start("1", "1");
        ShiftRunningLine();
        // Arrive from the row above heading down: the step lands on row 25 and turns up.
        PlaceSymbol(static_cast<int16_t>(c.column - 1), 24, +1, +1);
        MoveSymbol();
        ASSERT_EQ(shared.symbolX.load(), c.column);
        ASSERT_EQ(shared.symbolY.load(), 25);
        ASSERT_EQ(vpc::CharAt(c.column, 25), 'O');

        ShiftRunningLine();
        EXPECT_EQ(vpc::CharAt(c.column, 25), LineCharAt(79, c.column));
        EXPECT_EQ(shared.savedChar.load(), LineCharAt(79, c.column));

        MoveSymbol();
        ASSERT_EQ(shared.symbolY.load(), 24);
        for (int16_t x = 1; x <= ScreenColumns; ++x) {
            EXPECT_EQ(vpc::CharAt(x, 25), LineCharAt(79, x)) << "column " << x;
            EXPECT_EQ(vpc::AttrAt(x, 25), IsTextColumn(79, x) ? AttrLightBlue : AttrBlack)
                << "column " << x;
        }
    }
}

}  // namespace
