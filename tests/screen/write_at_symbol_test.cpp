// A tick can come between any two instructions of a WriteAt in the main flow, and the moving
// symbol can step on it. Whatever the moment, once the symbol has moved on the screen must be
// exactly what the text alone would give: no character lost under the symbol, none brought back,
// none left behind in a cell where it does not belong. The tick is tried before every platform
// operation and every access to the shared state that the call makes.

#include <gtest/gtest.h>

#include "platform/platform_internal.h"
#include "screen/screen.h"
#include "support/fixture.h"
#include "tick/moving_symbol.h"

namespace {

// Vector 08h in these tests: a symbol step on every tick, then the BIOS.
void StepOnTick() {
    MoveSymbol();
    BiosTimerHandler();
}

constexpr int16_t TextX = 10, TextY = 5;
constexpr Text Sample = "ABCDEFGHIJ"_cp866;

// A background with a character of its own in every cell, so a stale or lost one shows.
uint8_t BackgroundChar(int16_t x, int16_t y) {
    return static_cast<uint8_t>('a' + (x + 3 * y) % 26);
}

struct Start {
    const char* name;
    int16_t x, y, dx, dy;
};

// The symbol enters the text's row, stands on it and leaves it, at the text's ends and middle.
const Start Starts[] = {
    {"enters from above", 11, 4, 1, 1},    {"enters from below", 14, 6, -1, -1},
    {"leaves upwards", 12, 5, 1, -1},      {"leaves downwards", 15, 5, -1, 1},
    {"on the first cell", 10, 5, 1, 1},    {"on the last cell", 19, 5, 1, 1},
    {"enters the last cell", 18, 4, 1, 1}, {"enters before the text", 10, 4, -1, 1},
};

class WriteAtSymbolTest : public VirtualPcTest {
  protected:
    // Draws the background, puts the symbol at its start as a step would leave it, hooks the tick.
    void Prepare(const Start& s) {
        vpc::PowerOn({});
        ResetSharedState();
        for (int16_t y = 1; y <= 25; ++y) {
            for (int16_t x = 1; x <= 80; ++x)
                PutCell(x, y, BackgroundChar(x, y), 0x07);
        }
        shared.symbolX.store(s.x);
        shared.symbolY.store(s.y);
        shared.moveDX = s.dx;
        shared.moveDY = s.dy;
        shared.savedChar.store(BackgroundChar(s.x, s.y));
        shared.savedAttr.store(0x07);
        PutCell(s.x, s.y, 'O', AttrMagenta);
        SetVector(Vector::Timer, StepOnTick);
    }

    // After two more steps the symbol is off the text's row; every cell but its own must show the
    // background and the text, and its saved cell must be what lies under it.
    void ExpectScreenOfTheTextAlone(const std::string& what) {
        MoveSymbol();
        MoveSymbol();
        const int16_t sx = shared.symbolX.load(), sy = shared.symbolY.load();
        for (int16_t y = 1; y <= 25; ++y) {
            for (int16_t x = 1; x <= 80; ++x) {
                const bool inText = y == TextY && x >= TextX && x < TextX + Sample.length;
                const uint8_t ch =
                    inText ? Sample.chars[static_cast<size_t>(x - TextX)] : BackgroundChar(x, y);
                const uint8_t attr = inText ? AttrWhite : 0x07;
                if (x == sx && y == sy) {
                    ASSERT_EQ(shared.savedChar.load(), ch) << what;
                    ASSERT_EQ(shared.savedAttr.load(), attr) << what;
                    ASSERT_EQ(vpc::CharAt(x, y), 'O') << what;
                } else {
                    ASSERT_EQ(vpc::CharAt(x, y), ch) << what << " cell " << x << "," << y;
                    ASSERT_EQ(vpc::AttrAt(x, y), attr) << what << " cell " << x << "," << y;
                }
            }
        }
    }
};

TEST_F(WriteAtSymbolTest, TickBetweenAnyTwoOperationsKeepsTheScreenWhole) {
    for (const Start& s : Starts) {
        // How many operations and shared-state accesses an uninterrupted WriteAt takes here.
        Prepare(s);
        vpc::OperationsAtSharedAccesses(true);
        uint64_t first = vpc::OperationCount();
        WriteAt(Sample, AttrWhite, {TextX, TextY});
        const uint64_t operations = vpc::OperationCount() - first;
        vpc::OperationsAtSharedAccesses(false);
        ASSERT_GT(operations, 0u);

        for (uint64_t k = 0; k <= operations; ++k) {
            Prepare(s);
            vpc::OperationsAtSharedAccesses(true);
            first = vpc::OperationCount();
            bool ticked = false;
            vpc::OnOperation([&](uint64_t index) {
                if (!ticked && index == first + k) {
                    ticked = true;
                    vpc::Tick();
                }
            });
            WriteAt(Sample, AttrWhite, {TextX, TextY});
            if (!ticked)
                vpc::Tick();  // k = operations: the tick comes right after the call
            vpc::OnOperation(nullptr);
            vpc::OperationsAtSharedAccesses(false);
            ExpectScreenOfTheTextAlone(std::string(s.name) + ", tick before operation " +
                                       std::to_string(k));
        }
    }
}

TEST_F(WriteAtSymbolTest, TextOverAStandingSymbolHidesItUntilItSteps) {
    Prepare(Starts[4]);  // on the first cell
    shared.symbolOn.store(false);
    WriteAt(Sample, AttrWhite, {TextX, TextY});
    EXPECT_EQ(vpc::CharAt(10, 5), 'A');
    EXPECT_EQ(shared.savedChar.load(), 'A');
    MoveSymbol();
    EXPECT_EQ(vpc::CharAt(10, 5), 'A');
    EXPECT_EQ(vpc::CharAt(11, 6), 'O');
}

}  // namespace
