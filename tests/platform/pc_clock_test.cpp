// The PC's time of the virtual and browser PCs (pc_clock.h), through the virtual PC: the browser
// PC takes a key pressed by hand at FirstMicrosAfter(now) and writes it into the run's address in
// whole microseconds, and a replay must take it in the same halt.

#include <gtest/gtest.h>

#include <vector>

#include "platform/pc_clock.h"
#include "platform/platform_internal.h"
#include "support/fixture.h"

namespace {

// The times a key's microseconds are taken at, and the first after a cycle, for cycles of every
// kind: ticks, cycles between two microseconds, cycles right at one, a day's worth on.
TEST(PcClock, FirstMicrosAfterACycleIsTheFirstWhoseCycleLiesAfterIt) {
    const uint64_t day = 24ull * 3600 * TimerInputHz;
    for (const uint64_t cycle : {uint64_t{0}, uint64_t{1}, uint64_t{2}, CyclesPerTick - 1,
                                 CyclesPerTick, 60 * CyclesPerTick, TimerInputHz - 1, TimerInputHz,
                                 3 * TimerInputHz + 1, day - 1, day + 12345}) {
        const uint64_t micros = FirstMicrosAfter(cycle);
        EXPECT_GT(CycleAtMicros(micros), cycle) << cycle;
        EXPECT_LE(CycleAtMicros(micros - 1), cycle) << cycle;
        EXPECT_LE(MicrosAtCycle(cycle), micros) << cycle;
    }
    // A whole second is exact both ways, as the trace tool's key scripts use them.
    EXPECT_EQ(CycleAtMicros(3'000'000), 3 * TimerInputHz);
    EXPECT_EQ(MicrosAtCycle(3 * TimerInputHz), 3'000'000u);
}

TEST(PcClock, SeedIsHundredthsAfterMidnightWithinADay) {
    const TimeOfDay t = TimeOfDayAtHundredths(24ull * 3600 * 100 + 4242);
    EXPECT_EQ(t.hour, 0);
    EXPECT_EQ(t.minute, 0);
    EXPECT_EQ(t.second, 42);
    EXPECT_EQ(t.hundredths, 42);
}

// Each halt step goes to the next event only; keys of one time come in the order scheduled, after
// the tick of that time.
class PcClockRunTest : public VirtualPcTest {};

std::vector<int> order;  // 0 a tick, else the byte the keyboard's handler read
void NoteTick() {
    order.push_back(0);
    BiosTimerHandler();
}
void NoteKey() {
    order.push_back(ReadPort(Port::KeyboardData));
    BiosKeyboardHandler();
}

TEST_F(PcClockRunTest, AHaltStepTakesTheNextEventAloneTheTickBeforeKeysOfItsTime) {
    order.clear();
    SetVector(Vector::Timer, NoteTick);
    SetVector(Vector::Keyboard, NoteKey);
    const uint64_t between = FirstMicrosAfter(CyclesPerTick);  // a key a moment after tick 1
    vpc::ScheduleKey(CycleAtMicros(between), 0x3c);
    vpc::ScheduleKey(CycleAtMicros(between), 0xbc);
    vpc::ScheduleKey(2 * CyclesPerTick, 0x05);
    WaitForInterrupt();
    EXPECT_EQ(order, (std::vector<int>{0}));
    EXPECT_EQ(vpc::Now(), CyclesPerTick);
    WaitForInterrupt();
    EXPECT_EQ(order, (std::vector<int>{0, 0x3c, 0xbc}));
    EXPECT_EQ(vpc::Now(), CycleAtMicros(between));
    WaitForInterrupt();
    EXPECT_EQ(order, (std::vector<int>{0, 0x3c, 0xbc, 0, 0x05}));
    EXPECT_EQ(vpc::TicksSincePowerOn(), 2u);
}

}  // namespace
