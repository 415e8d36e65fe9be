#include <gtest/gtest.h>

#include "platform/platform_internal.h"
#include "state/shared_state.h"
#include "support/fixture.h"

namespace {

int timerRuns = 0;
void CountingTimer() {
    ++timerRuns;
    BiosTimerHandler();
}

class VirtualPcTimeTest : public VirtualPcTest {
  protected:
    void SetUp() override {
        VirtualPcTest::SetUp();
        timerRuns = 0;
        SetVector(Vector::Timer, CountingTimer);
    }
};

TEST_F(VirtualPcTimeTest, TickEveryNthOperation) {
    vpc::TickEveryOperations(3);
    for (uint16_t i = 0; i < 9; ++i)
        PokeVideo(i, 'x');
    EXPECT_EQ(timerRuns, 3);
    EXPECT_EQ(vpc::Now(), 3 * vpc::CyclesPerTick);
}

// Accesses to the shared state are operations only when a test asks: otherwise the count, and so
// every run that ticks by it, is that of the platform operations alone.
TEST_F(VirtualPcTimeTest, SharedStateAccessesAreOperationsOnlyWhenAsked) {
    const uint64_t first = vpc::OperationCount();
    shared.symbolX.store(3);
    ++shared.sliceTicks;
    EXPECT_EQ(vpc::OperationCount(), first);

    vpc::OperationsAtSharedAccesses(true);
    vpc::TickEveryOperations(1);
    shared.symbolX.store(4);                 // a store
    const int16_t x = shared.symbolX;        // a load
    shared.sliceTicks++;                     // a read-modify-write is one access
    ThreadState from = ThreadState::Active;  // a compare-and-swap too
    shared.searchState.compare_exchange_strong(from, ThreadState::Waiting);
    EXPECT_EQ(vpc::OperationCount(), first + 4);
    EXPECT_EQ(timerRuns, 4);
    EXPECT_EQ(x, 4);
    EXPECT_EQ(shared.sliceTicks.load(), 2);
}

TEST_F(VirtualPcTimeTest, RunForRaisesTheTicksAndKeysThatFallInIt) {
    vpc::ScheduleKey(5 * vpc::CyclesPerTick + 7, 0x3B);
    vpc::RunFor(10 * vpc::CyclesPerTick + 100);
    EXPECT_EQ(timerRuns, 10);
    EXPECT_EQ(vpc::Now(), 10 * vpc::CyclesPerTick + 100);
    EXPECT_EQ(ReadPort(Port::KeyboardData), 0x3B);
}

TEST_F(VirtualPcTimeTest, TicksWhileMaskedAreMergedAndTakenOnUnmasking) {
    const bool wereEnabled = DisableInterrupts();
    vpc::Ticks(3);
    EXPECT_EQ(timerRuns, 0);
    RestoreInterrupts(wereEnabled);
    EXPECT_EQ(timerRuns, 1);
    {
        InterruptsMasked masked;
        vpc::Tick();
        EXPECT_FALSE(vpc::InterruptsEnabled());
    }
    EXPECT_EQ(timerRuns, 2);
}

TEST_F(VirtualPcTimeTest, HaltReturnsForAnInterruptTakenSinceTheLastReturn) {
    vpc::Tick();
    const uint64_t at = vpc::Now();
    WaitForInterrupt();  // the tick above counts
    EXPECT_EQ(vpc::Now(), at);
    WaitForInterrupt();  // sleeps until the next tick
    EXPECT_EQ(vpc::Now(), at + vpc::CyclesPerTick);
}

TEST_F(VirtualPcTimeTest, TimeLimitStopsARunawayWait) {
    vpc::SetTimeLimit(5 * vpc::CyclesPerTick);
    EXPECT_THROW(Delay(1000), vpc::TimeLimitReached);
}

}  // namespace
