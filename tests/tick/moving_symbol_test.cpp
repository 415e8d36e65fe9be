#include <gtest/gtest.h>

#include <set>

#include "screen/screen.h"
#include "tick/moving_symbol.h"
#include "tick/tick_fixture.h"

namespace {

constexpr uint8_t SymbolChar = 'O';

// A screen whose every cell differs from its neighbours, so that a cell put back wrong shows.
uint8_t PatternChar(int16_t x, int16_t y) {
    return static_cast<uint8_t>('A' + (x + 3 * y) % 26);
}
uint8_t PatternAttr(int16_t x, int16_t y) {
    return static_cast<uint8_t>(1 + (x + y) % 15);
}

class MovingSymbolTest : public TickTest {
  protected:
    void SetUp() override {
        TickTest::SetUp();
        for (int16_t y = 1; y <= ScreenRows; ++y) {
            for (int16_t x = 1; x <= ScreenColumns; ++x) {
                PutCell(x, y, PatternChar(x, y), PatternAttr(x, y));
            }
        }
    }
    // Every cell but the symbol's shows the pattern; the symbol's shows the O.
    static void ExpectScreenWholeAroundSymbol() {
        const int16_t sx = shared.symbolX.load();
        const int16_t sy = shared.symbolY.load();
        for (int16_t y = 1; y <= ScreenRows; ++y) {
            for (int16_t x = 1; x <= ScreenColumns; ++x) {
                const bool symbol = x == sx && y == sy;
                ASSERT_EQ(vpc::CharAt(x, y), symbol ? SymbolChar : PatternChar(x, y))
                    << x << "," << y;
                ASSERT_EQ(vpc::AttrAt(x, y), symbol ? AttrMagenta : PatternAttr(x, y))
                    << x << "," << y;
            }
        }
        EXPECT_EQ(shared.savedChar.load(), PatternChar(sx, sy));
        EXPECT_EQ(shared.savedAttr.load(), PatternAttr(sx, sy));
    }
};

// The symbol lands exactly on an edge, turns there, and moves away at the next step; in a corner
// both directions turn on the same step.
TEST_F(MovingSymbolTest, BouncesAtEveryEdgeAndCorner) {
    struct Position {
        int16_t x, y, dx, dy;
    };
    struct Case {
        const char* name;
        Position from, edge;
        int16_t nextX, nextY;
    };
    const Case cases[] = {
        {"left", {2, 10, -1, +1}, {1, 11, +1, +1}, 2, 12},
        {"right", {79, 10, +1, -1}, {80, 9, -1, -1}, 79, 8},
        {"top", {10, 2, +1, -1}, {11, 1, +1, +1}, 12, 2},
        {"bottom", {10, 24, -1, +1}, {9, 25, -1, -1}, 8, 24},
        {"top left", {2, 2, -1, -1}, {1, 1, +1, +1}, 2, 2},
        {"top right", {79, 2, +1, -1}, {80, 1, -1, +1}, 79, 2},
        {"bottom left", {2, 24, -1, +1}, {1, 25, +1, -1}, 2, 24},
        {"bottom right", {79, 24, +1, +1}, {80, 25, -1, -1}, 79, 24},
        {"no edge", {40, 12, +1, +1}, {41, 13, +1, +1}, 42, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlaceSymbol(c.from.x, c.from.y, c.from.dx, c.from.dy);
        MoveSymbol();
        EXPECT_EQ(shared.symbolX.load(), c.edge.x);
        EXPECT_EQ(shared.symbolY.load(), c.edge.y);
        EXPECT_EQ(shared.moveDX, c.edge.dx);
        EXPECT_EQ(shared.moveDY, c.edge.dy);
        ExpectScreenWholeAroundSymbol();
        MoveSymbol();
        EXPECT_EQ(shared.symbolX.load(), c.nextX);
        EXPECT_EQ(shared.symbolY.load(), c.nextY);
        ExpectScreenWholeAroundSymbol();
        // Take the symbol off the screen for the next case.
        PutCell(c.nextX, c.nextY, shared.savedChar.load(), shared.savedAttr.load());
    }
}

// From the top left corner: every column and every row is visited, the first return to column 1
// comes after 158 steps and to row 1 after 48, and every cell passed over is put back.
TEST_F(MovingSymbolTest, SweepsEveryColumnIn158StepsAndEveryRowIn48) {
    PlaceSymbol(2, 2, -1, -1);
    MoveSymbol();
    ASSERT_EQ(shared.symbolX.load(), 1);
    ASSERT_EQ(shared.symbolY.load(), 1);
    std::set<int16_t> columns, rows;
    int firstColumnReturn = 0, firstRowReturn = 0;
    for (int step = 1; step <= 158; ++step) {
        MoveSymbol();
        columns.insert(shared.symbolX.load());
        rows.insert(shared.symbolY.load());
        if (firstColumnReturn == 0 && shared.symbolX.load() == 1)
            firstColumnReturn = step;
        if (firstRowReturn == 0 && shared.symbolY.load() == 1)
            firstRowReturn = step;
    }
    EXPECT_EQ(firstColumnReturn, 158);
    EXPECT_EQ(firstRowReturn, 48);
    EXPECT_EQ(columns.size(), 80u);
    EXPECT_EQ(rows.size(), 25u);
    ExpectScreenWholeAroundSymbol();
}

// The take-over's first step: the saved cell is the start cell's own content, so the restore
// changes nothing there.
TEST_F(MovingSymbolTest, FirstStepLeavesTheStartCellAsItWas) {
    Start("1", "0");
    const int16_t x = shared.symbolX.load();
    const int16_t y = shared.symbolY.load();
    const uint8_t ch = vpc::CharAt(x, y), attr = vpc::AttrAt(x, y);
    shared.savedChar.store(ch);
    shared.savedAttr.store(attr);
    MoveSymbol();
    EXPECT_EQ(vpc::CharAt(x, y), ch);
    EXPECT_EQ(vpc::AttrAt(x, y), attr);
    EXPECT_EQ(vpc::CharAt(shared.symbolX.load(), shared.symbolY.load()), SymbolChar);
}

// The clock's text written over the symbol shows whole at once and stays whole after the symbol
// has moved on.
TEST_F(MovingSymbolTest, ClockWrittenOverTheSymbolStaysWhole) {
    Start("1", "1", {12, 34, 55, 99});  // the first tick completes a second
    shared.lineOn.store(false);
    PlaceSymbol(5, 2, -1, -1);
    MoveSymbol();  // onto (4, 1), under the clock's second digit
    ASSERT_EQ(vpc::CharAt(4, 1), SymbolChar);
    shared.symbolOn.store(false);
    InstallTickHandler();
    vpc::Tick();
    EXPECT_EQ(vpc::RowText(1, 1, 8), "12:34:56");
    shared.symbolOn.store(true);
    shared.moveDelay.store(1);
    vpc::Tick();
    EXPECT_EQ(vpc::RowText(1, 1, 8), "12:34:56");
    EXPECT_EQ(vpc::AttrAt(4, 1), AttrWhite);
    EXPECT_EQ(shared.symbolX.load(), 3);
    EXPECT_EQ(shared.symbolY.load(), 2);
    EXPECT_EQ(vpc::CharAt(3, 2), SymbolChar);
}

// With the symbol switched off, text written over it hides it until it moves again.
TEST_F(MovingSymbolTest, TextOverAStoppedSymbolHidesItUntilItSteps) {
    Start("1", "1");
    shared.lineOn.store(false);
    shared.clockOn.store(false);
    PlaceSymbol(40, 12, +1, +1);
    MoveSymbol();  // onto (41, 13)
    shared.symbolOn.store(false);
    InstallTickHandler();
    WriteAt("Текст"_cp866, AttrWhite, {39, 13});
    vpc::Ticks(100);
    EXPECT_EQ(vpc::RowText(13, 39, 43), "Текст");
    shared.symbolOn.store(true);
    shared.moveDelay.store(1);
    vpc::Tick();
    EXPECT_EQ(vpc::RowText(13, 39, 43), "Текст");
    EXPECT_EQ(vpc::CharAt(42, 14), SymbolChar);
}

}  // namespace
