/*
 * Sends raw scan codes to the keyboard interrupt handler on a virtual PC and checks their effect
 * on the shared state, on the two indicator rows and on the handler that was installed before. The
 * usual path is Store, a key, then Load, which gathers the shared values into one Fields for
 * comparison. Indicator rows are filled with marks beforehand, so marks that survive prove that
 * nothing was redrawn. The fixture must finish start-up before it hooks the vector, because the
 * tests rely on the start values and on the saved old handler.
 */
#include "keyboard/key_handler.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "lifecycle/command_line.h"
#include "lifecycle/startup.h"
#include "screen/screen.h"
#include "support/fixture.h"

namespace {

// Every field that a key changes, the start values by default.
struct Fields {
    // With these defaults, {} in a test means the state right after start-up, and a designated
    // initializer names only what differs from it.
    bool exitRequested = false;
    int16_t outputExtra = 0;
    int16_t searchExtra = 0;
    uint16_t lineSpeed = 12;
    int16_t moveDelay = 12;
    ThreadState searchState = ThreadState::Active;
    ThreadState outputState = ThreadState::Waiting;
    bool lineOn = true;
    bool clockOn = true;
    bool symbolOn = true;

    // Compares all ten members, so a key that also disturbs an unrelated field fails its case.
    bool operator==(const Fields&) const = default;
};

// Writes all ten fields, so no case inherits anything from the one before it.
void Store(const Fields& f) {
    shared.exitRequested.store(f.exitRequested);
    shared.outputExtra.store(f.outputExtra);
    shared.searchExtra.store(f.searchExtra);
    shared.lineSpeed.store(f.lineSpeed);
    shared.moveDelay.store(f.moveDelay);
    shared.searchState.store(f.searchState);
    shared.outputState.store(f.outputState);
    shared.lineOn.store(f.lineOn);
    shared.clockOn.store(f.clockOn);
    shared.symbolOn.store(f.symbolOn);
}

Fields Load() {
    // The values are matched by position and must follow the order of declaration in Fields.
    // outputExtra and searchExtra have the same type, so swapping them would still compile.
    return {shared.exitRequested.load(), shared.outputExtra.load(), shared.searchExtra.load(),
            shared.lineSpeed.load(),     shared.moveDelay.load(),   shared.searchState.load(),
            shared.outputState.load(),   shared.lineOn.load(),      shared.clockOn.load(),
            shared.symbolOn.load()};
}

// GoogleTest finds this operator when a comparison fails and prints named values instead of raw
// bytes. The states are cast to int because a scoped enum has no stream output.
std::ostream& operator<<(std::ostream& out, const Fields& f) {
    return out << "{exit " << f.exitRequested << ", outputExtra " << f.outputExtra
               << ", searchExtra " << f.searchExtra << ", lineSpeed " << f.lineSpeed
               << ", moveDelay " << f.moveDelay << ", search " << int(f.searchState) << ", output "
               << int(f.outputState) << ", line " << f.lineOn << ", clock " << f.clockOn
               << ", symbol " << f.symbolOn << "}";
}

constexpr int16_t DelayRow = 23;
constexpr int16_t SpeedRow = 24;
// Columns 25 to 60 are 36 cells: a label of 26 characters, a number of 3 and bounds of 7.
constexpr int16_t IndicatorFrom = 25;
constexpr int16_t IndicatorTo = 60;

std::string WithNumber(const char* label, int value, const char* bounds) {
    char number[8];
    // Pads to three places, so 5 gives two spaces and a 5, and the text keeps its width when a
    // value gains a digit.
    std::snprintf(number, sizeof number, "%3d", value);
    return std::string(label) + number + bounds;
}
std::string DelayText(int delay) {
    return WithNumber("Задержка движения символа ", delay, " [1-50]");
}
std::string SpeedText(int speed) {
    return WithNumber("Скорость бегущей строки   ", speed, " [1-16]");
}

// Names the one indicator that a key must redraw; the other row, or both for None, must keep its
// marks.
enum class Redraw { None, Delay, Speed };

class KeyHandlerTest : public VirtualPcTest {
  protected:
    void SetUp() override {
        PowerOn({.arguments = {"1", "1"}});
        ParseCommandLine();
        StartUp();
        // The old handler has to be read before the vector is overwritten, since KeyHandler passes
        // each byte on to it.
        shared.oldKeyHandler = GetVector(Vector::Keyboard);
        SetVector(Vector::Keyboard, KeyHandler);
    }
    // Marks the indicators' cells, so that a redraw shows.
    static void MarkIndicators() {
        for (int16_t y : {DelayRow, SpeedRow}) {
            for (int16_t x = IndicatorFrom; x <= IndicatorTo; ++x)
                PutCell(x, y, '#', 0x07);
        }
    }
    static bool Marked(int16_t y) {
        // 36 is 60 - 25 + 1, the cells of one indicator. A single overwritten cell makes this
        // false.
        return vpc::RowText(y, IndicatorFrom, IndicatorTo) == std::string(36, '#');
    }
};

// One byte at a time, each looked up by itself. Presses and repeats act; releases, prefixes, the
// keypad's digits, 8, 9 and every other key do nothing; a value at its bound stays, and an
// indicator is redrawn only when its value changed.
TEST_F(KeyHandlerTest, ActsOnEachScanCodeByTheTable) {
    using enum ThreadState;
    // Each number lies away from both its bounds, so a byte that wrongly raised or lowered one
    // would show. At a bound, a wrong step could be hidden by the limit.
    const Fields mid{.outputExtra = 5, .searchExtra = 5, .lineSpeed = 8, .moveDelay = 25};
    struct Case {
        uint8_t code;
        Fields before, after;
        Redraw redraw = Redraw::None;
    };
    // Keys that change a number are tried both where they can move it and at the bound where they
    // can't. A stopped thread always resumes as Active, even if it was Waiting before: F2 takes
    // the output thread from Waiting to Stopped, and a second press to Active. A release is the
    // press code plus 0x80, so 0x05 is released by 0x85.
    const Case cases[] = {
        {0x01, {}, {.exitRequested = true}},  // Esc
        {0x01, {.exitRequested = true}, {.exitRequested = true}},
        {0x0B, {}, {.outputExtra = 1}},  // 0
        {0x0B, {.outputExtra = 10}, {.outputExtra = 10}},
        {0x02, {.outputExtra = 1}, {}},  // 1
        {0x02, {}, {}},
        {0x03, {}, {.searchExtra = 1}},  // 2
        {0x03, {.searchExtra = 10}, {.searchExtra = 10}},
        {0x04, {.searchExtra = 1}, {}},  // 3
        {0x04, {}, {}},
        {0x05, {}, {.lineSpeed = 13}, Redraw::Speed},  // 4
        {0x05, {.lineSpeed = 9}, {.lineSpeed = 10}, Redraw::Speed},
        {0x05, {.lineSpeed = 16}, {.lineSpeed = 16}},
        {0x06, {}, {.lineSpeed = 11}, Redraw::Speed},  // 5
        {0x06, {.lineSpeed = 1}, {.lineSpeed = 1}},
        {0x07, {}, {.moveDelay = 13}, Redraw::Delay},  // 6
        {0x07, {.moveDelay = 50}, {.moveDelay = 50}},
        {0x08, {}, {.moveDelay = 11}, Redraw::Delay},  // 7
        {0x08, {.moveDelay = 1}, {.moveDelay = 1}},
        {0x3B, {}, {.searchState = Stopped}},  // F1
        {0x3B, {.searchState = Waiting}, {.searchState = Stopped}},
        {0x3B, {.searchState = Stopped}, {.searchState = Active}},
        {0x3C, {}, {.outputState = Stopped}},  // F2, from Waiting
        {0x3C, {.outputState = Active}, {.outputState = Stopped}},
        {0x3C, {.outputState = Stopped}, {.outputState = Active}},
        {0x3D, {}, {.lineOn = false}},  // F3
        {0x3D, {.lineOn = false}, {}},
        {0x3E, {}, {.clockOn = false}},  // F4
        {0x3E, {.clockOn = false}, {}},
        {0x3F, {}, {.symbolOn = false}},  // F5
        {0x3F, {.symbolOn = false}, {}},
        // Releases of every key in the table.
        {0x81, mid, mid},
        {0x8B, mid, mid},
        {0x82, mid, mid},
        {0x83, mid, mid},
        {0x84, mid, mid},
        {0x85, mid, mid},
        {0x86, mid, mid},
        {0x87, mid, mid},
        {0x88, mid, mid},
        {0xBB, mid, mid},
        {0xBC, mid, mid},
        {0xBD, mid, mid},
        {0xBE, mid, mid},
        {0xBF, mid, mid},
        // Prefixes, 8 and 9, the keypad's digits (7 8 9 4 5 6 1 2 3 0) and other keys.
        {0xE0, mid, mid},
        {0xE1, mid, mid},
        {0x09, mid, mid},
        {0x0A, mid, mid},
        {0x47, mid, mid},
        {0x48, mid, mid},
        {0x49, mid, mid},
        {0x4B, mid, mid},
        {0x4C, mid, mid},
        {0x4D, mid, mid},
        {0x4F, mid, mid},
        {0x50, mid, mid},
        {0x51, mid, mid},
        {0x52, mid, mid},
        {0x0C, mid, mid},
        {0x1C, mid, mid},
        {0x2A, mid, mid},
        {0x39, mid, mid},
        {0x40, mid, mid},
        {0x44, mid, mid},
        {0x57, mid, mid},
        {0x00, mid, mid},
        {0xFF, mid, mid},
    };
    for (const Case& c : cases) {
        // Adds the scan code to any failure below, since the line number alone is the same for all
        // cases.
        SCOPED_TRACE(testing::Message() << "scan code " << std::hex << int(c.code));
        Store(c.before);
        // Must come before the key, or the marks would cover the redraw that is being looked for.
        MarkIndicators();
        vpc::Key(c.code);
        EXPECT_EQ(Load(), c.after);
        // The row must show the value after the key, so the handler has to store before it draws.
        // Code 0x05 at speed 12 must leave 13 in the speed row and marks in the delay row.
        if (c.redraw == Redraw::Delay) {
            EXPECT_EQ(vpc::RowText(DelayRow, IndicatorFrom, IndicatorTo),
                      DelayText(c.after.moveDelay));
        } else {
            EXPECT_TRUE(Marked(DelayRow));
        }
        if (c.redraw == Redraw::Speed) {
            EXPECT_EQ(vpc::RowText(SpeedRow, IndicatorFrom, IndicatorTo),
                      SpeedText(c.after.lineSpeed));
        } else {
            EXPECT_TRUE(Marked(SpeedRow));
        }
    }
}

// The byte after a prefix is taken like any other, and each repeat of a held key is a press.
TEST_F(KeyHandlerTest, TakesEveryByteOfASequenceByItself) {
    for (int code : {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5})
        vpc::Key(static_cast<uint8_t>(code));  // Pause
    // No Store is needed first: start-up has just left exactly the default Fields.
    EXPECT_EQ(Load(), Fields{});
    vpc::Key(0xE0);
    // After the 0xE0 prefix this is still F1, so the search thread goes from Active to Stopped.
    vpc::Key(0x3B);
    EXPECT_EQ(shared.searchState.load(), ThreadState::Stopped);
    // The first four presses raise the speed to 16 and the last two meet the bound.
    for (int repeat = 0; repeat < 6; ++repeat)
        vpc::Key(0x05);  // 4 held: 12 up to 16
    vpc::Key(0x85);
    EXPECT_EQ(shared.lineSpeed.load(), 16);
    // The presses at the bound draw nothing, so this text is left from the fourth press.
    EXPECT_EQ(vpc::RowText(SpeedRow, IndicatorFrom, IndicatorTo), SpeedText(16));
}

// These live outside the test because the counting handler takes no arguments and can reach its
// counter and the next handler only this way.
int passedOn = 0;
InterruptHandler biosKeyboard = nullptr;
void CountingKeyboardHandler() {
    ++passedOn;
    biosKeyboard();
}

TEST_F(KeyHandlerTest, PassesEveryByteOnToThePreviousHandler) {
    // Cleared here because the counter outlives a run of the test when tests are repeated in one
    // process.
    passedOn = 0;
    // Save first, replace second: in the other order the counting handler would call itself
    // without end.
    biosKeyboard = shared.oldKeyHandler;
    shared.oldKeyHandler = CountingKeyboardHandler;
    // The mix holds keys that act, releases, a prefix and codes without a meaning. Esc comes
    // first, so the seven bytes after it must be passed on even though an exit is already
    // requested.
    for (int code : {0x01, 0x81, 0x05, 0xE0, 0x47, 0x3B, 0xBB, 0x00})
        vpc::Key(static_cast<uint8_t>(code));
    EXPECT_EQ(passedOn, 8);
}

TEST_F(KeyHandlerTest, IndicatorsShowTheirValuesInYellowFromColumn25) {
    struct Case {
        int16_t delay;
        uint16_t speed;
        const char* delayText;
        const char* speedText;
    };
    // The texts are written out in full, independent of DelayText and SpeedText, so an error in
    // those helpers can't hide here. The rows take both bounds of each value and cover one and two
    // digits.
    const Case cases[] = {
        {1, 1, "Задержка движения символа   1 [1-50]", "Скорость бегущей строки     1 [1-16]"},
        {12, 10, "Задержка движения символа  12 [1-50]", "Скорость бегущей строки    10 [1-16]"},
        {50, 16, "Задержка движения символа  50 [1-50]", "Скорость бегущей строки    16 [1-16]"},
    };
    for (const Case& c : cases) {
        MarkIndicators();
        // Guards in the cells just left and right of the delay indicator; a text that is too long
        // or starts too early would overwrite one of them.
        PutCell(24, DelayRow, '<', 0x07);
        PutCell(61, DelayRow, '>', 0x07);
        // The values are stored directly, without a key, so the two draw functions must read them
        // from the shared state.
        shared.moveDelay.store(c.delay);
        shared.lineSpeed.store(c.speed);
        DrawDelayIndicator();
        DrawSpeedIndicator();
        EXPECT_EQ(vpc::RowText(DelayRow, IndicatorFrom, IndicatorTo), c.delayText);
        EXPECT_EQ(vpc::RowText(SpeedRow, IndicatorFrom, IndicatorTo), c.speedText);
        EXPECT_EQ(vpc::RowText(DelayRow, 24, 24) + vpc::RowText(DelayRow, 61, 61), "<>");
        for (int16_t y : {DelayRow, SpeedRow}) {
            for (int16_t x = IndicatorFrom; x <= IndicatorTo; ++x) {
                // The marks were put down with attribute 0x07, so the colour found here comes from
                // the drawing, in blank cells as well.
                EXPECT_EQ(vpc::AttrAt(x, y), AttrYellow) << x << "," << y;
            }
        }
    }
}

}  // namespace
