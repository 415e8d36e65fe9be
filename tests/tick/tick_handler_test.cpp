#include <gtest/gtest.h>

#include <vector>

#include "screen/screen.h"
#include "tick/tick_fixture.h"

namespace {

constexpr uint8_t Marker = '#';

// The clock at (1, 1), the running line on row 25 and the symbol standing still, so that nothing
// but the clock writes the clock's cells.
class ClockTest : public TickTest {
  protected:
    void StartClock(TimeOfDay time) {
        Start("1", "1", time);
        shared.symbolOn.store(false);
        InstallTickHandler();
    }
    // One tick; true when it wrote the clock (its cells hold markers before the tick).
    static bool TickRedraws() {
        for (int16_t x = 1; x <= 8; ++x)
            PutCell(x, 1, Marker, AttrWhite);
        vpc::Tick();
        return vpc::CharAt(1, 1) != Marker;
    }
    static std::string ClockText() { return vpc::RowText(1, 1, 8); }
};

TEST_F(ClockTest, RedrawsElevenTimesIn200TicksEach18Or19Apart) {
    StartClock({12, 0, 0, 0});
    std::vector<int> redraws;
    std::vector<std::string> texts;
    for (int tick = 1; tick <= 200; ++tick) {
        if (TickRedraws()) {
            redraws.push_back(tick);
            texts.push_back(ClockText());
        }
    }
    ASSERT_EQ(redraws.size(), 11u);
    EXPECT_EQ(redraws[0], 19);  // 19 x 55 ms is the first to pass a second
    for (size_t i = 1; i < redraws.size(); ++i) {
        const int gap = redraws[i] - redraws[i - 1];
        EXPECT_TRUE(gap == 18 || gap == 19) << "redraw " << i << " came " << gap << " ticks on";
    }
    EXPECT_EQ(texts.front(), "12:00:01");
    EXPECT_EQ(texts.back(), "12:00:11");
    for (int16_t x = 1; x <= 8; ++x)
        EXPECT_EQ(vpc::AttrAt(x, 1), AttrWhite);
}

TEST_F(ClockTest, FirstTickDrawsWhenStartingAt990Millis) {
    StartClock({9, 5, 7, 99});
    EXPECT_EQ(shared.clockMillis, 990);
    EXPECT_TRUE(TickRedraws());
    EXPECT_EQ(ClockText(), "09:05:08");
    EXPECT_EQ(shared.clockMillis, 45);
}

TEST_F(ClockTest, MidnightCarriesEveryFieldOnOneTick) {
    StartClock({23, 59, 59, 99});
    vpc::Tick();
    EXPECT_EQ(ClockText(), "00:00:00");
    EXPECT_EQ(shared.clockHour, 0);
    EXPECT_EQ(shared.clockMinute, 0);
    EXPECT_EQ(shared.clockSecond, 0);
}

TEST_F(ClockTest, StaysFrozenWhileOffAndShowsTheCountedTimeWhenOn) {
    StartClock({12, 0, 0, 99});
    vpc::Tick();
    ASSERT_EQ(ClockText(), "12:00:01");
    shared.clockOn.store(false);
    vpc::Ticks(182);  // 10.01 s
    EXPECT_EQ(ClockText(), "12:00:01");
    shared.clockOn.store(true);
    int ticks = 0;
    while (!TickRedraws())
        ASSERT_LT(++ticks, 19);
    EXPECT_EQ(ClockText(), "12:00:12");
}

TEST(TwoDigitsTest, GivesTwoDigitsFrom0To99) {
    EXPECT_EQ(vpc::Utf8(TwoDigits(0)), "00");
    EXPECT_EQ(vpc::Utf8(TwoDigits(9)), "09");
    EXPECT_EQ(vpc::Utf8(TwoDigits(10)), "10");
    EXPECT_EQ(vpc::Utf8(TwoDigits(59)), "59");
    EXPECT_EQ(vpc::Utf8(TwoDigits(100)), "100");
}

// Every tick counts the slice, whatever is on or off, and reaches the previous handler.
TEST_F(TickTest, CountsTheSliceAndPassesEveryTickOn) {
    Start("1", "1");
    shared.symbolOn.store(false);
    shared.lineOn.store(false);
    shared.clockOn.store(false);
    InstallTickHandler();
    shared.sliceTicks.store(YieldMark);
    const uint32_t biosTicks = vpc::BiosTicks();
    vpc::Tick();
    EXPECT_EQ(shared.sliceTicks.load(), 0);
    vpc::Ticks(4);
    EXPECT_EQ(shared.sliceTicks.load(), 4);
    EXPECT_EQ(vpc::BiosTicks(), biosTicks + 5);
}

// Ticks until value() changes: the ticks from one step to the next, once a step has just come.
template <typename Fn>
int TicksUntilChange(Fn value) {
    const auto before = value();
    int ticks = 0;
    while (value() == before && ticks <= 100) {
        vpc::Tick();
        ++ticks;
    }
    return ticks;
}

int LineTicksBetweenSteps() {
    return TicksUntilChange([] { return shared.lineStart; });
}

int SymbolTicksBetweenSteps() {
    return TicksUntilChange([] { return shared.symbolX.load(); });
}

TEST_F(TickTest, RunningLineStepsOncePerPeriodPlusOneTicks) {
    struct Case {
        uint16_t speed;
        int ticks;  // 18.2 / speed rounded, plus one
    };
    const Case cases[] = {{1, 19}, {2, 10}, {3, 7},  {4, 6},  {5, 5},  {6, 4},  {7, 4},  {8, 3},
                          {9, 3},  {10, 3}, {11, 3}, {12, 3}, {13, 2}, {14, 2}, {15, 2}, {16, 2}};
    Start("1", "1");
    shared.symbolOn.store(false);
    InstallTickHandler();
    for (const Case& c : cases) {
        shared.lineSpeed.store(c.speed);
        shared.lineTicks = 0;
        EXPECT_EQ(LineTicksBetweenSteps(), c.ticks) << "speed " << c.speed;
        EXPECT_EQ(LineTicksBetweenSteps(), c.ticks) << "speed " << c.speed;
    }
}

TEST_F(TickTest, FirstLineStepComesOnTheThirdTickAtTheStartSpeed) {
    Start("1", "1");
    InstallTickHandler();
    vpc::Ticks(2);
    EXPECT_EQ(shared.lineStart, 81);
    vpc::Tick();
    EXPECT_EQ(shared.lineStart, 80);
}

TEST_F(TickTest, SymbolStepsEveryMoveDelayTicks) {
    Start("1", "1");
    shared.lineOn.store(false);
    InstallTickHandler();
    shared.moveDelay.store(1);
    EXPECT_EQ(SymbolTicksBetweenSteps(), 1);
    EXPECT_EQ(SymbolTicksBetweenSteps(), 1);
    shared.moveDelay.store(12);
    EXPECT_EQ(SymbolTicksBetweenSteps(), 12);
    EXPECT_EQ(SymbolTicksBetweenSteps(), 12);
}

// While off, the counts keep their values; a period shortened below the kept count brings the
// step on the first tick after switching on, and the count starts again from 0.
TEST_F(TickTest, CountsHeldWhileOffStepOnTheNextTickAfterAShorterPeriod) {
    Start("1", "1");
    InstallTickHandler();
    shared.moveDelay.store(50);
    shared.lineSpeed.store(1);
    shared.moveTicks = 30;
    shared.lineTicks = 10;
    shared.symbolOn.store(false);
    shared.lineOn.store(false);
    const int16_t symbolX = shared.symbolX.load();
    vpc::Ticks(100);
    EXPECT_EQ(shared.moveTicks, 30);
    EXPECT_EQ(shared.lineTicks, 10);
    EXPECT_EQ(shared.symbolX.load(), symbolX);
    EXPECT_EQ(shared.lineStart, 81);

    shared.moveDelay.store(10);
    shared.lineSpeed.store(16);
    shared.symbolOn.store(true);
    shared.lineOn.store(true);
    vpc::Tick();
    EXPECT_NE(shared.symbolX.load(), symbolX);
    EXPECT_EQ(shared.lineStart, 80);
    EXPECT_EQ(shared.moveTicks, 0);
    EXPECT_EQ(shared.lineTicks, 0);
}

}  // namespace
