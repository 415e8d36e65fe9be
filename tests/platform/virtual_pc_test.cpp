#include <gtest/gtest.h>

#include <exception>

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

// A test that runs into its own limit, and does not expect it, ends with a message that says so
// (not an exception of no kind that gtest can only call unknown).
TEST_F(VirtualPcTimeTest, TheTimeLimitSaysWhatEndedTheRun) {
    vpc::SetTimeLimit(20 * vpc::CyclesPerSecond);
    try {
        Delay(30'000);
        ADD_FAILURE() << "the wait returned";
    } catch (const std::exception& limit) {
        EXPECT_STREQ(limit.what(),
                     "virtual PC: virtual time would pass 20 s, the limit the run set "
                     "(SetTimeLimit)");
    }
}

// The machine's own guard ends a run that would never end, whatever hook the test has set and
// without any limit of its own: a loop that never waits, and one that waits for ever.
TEST(VirtualPcRunawayTest, EndsALoopThatNeverWaitsAndOneThatWaitsForEver) {
    struct Case {
        const char* name;
        void (*loop)();
        const char* message;
    };
    const Case cases[] = {
        {"spins",
         [] {
             for (;;)
                 PeekVideo(0);
         },
         "virtual PC: runaway: 1000 platform operations and shared-state accesses without virtual "
         "time passing at 0 s: a loop that never waits"},
        {"halts",
         [] {
             for (;;)
                 WaitForInterrupt();
         },
         "virtual PC: runaway: virtual time would pass 2 s, the most a run on this machine may "
         "take (PowerOnSettings)"},
    };
    for (const Case& c : cases) {
        vpc::PowerOn({.runawayVirtualSeconds = 2, .runawayStepsWithoutTime = 1000});
        uint64_t hookCalls = 0;
        vpc::OnOperation([&](uint64_t) { ++hookCalls; });
        try {
            c.loop();
            ADD_FAILURE() << c.name << ": returned";
        } catch (const vpc::Runaway& runaway) {
            EXPECT_STREQ(runaway.what(), c.message) << c.name;
        }
        EXPECT_LE(vpc::Now(), 2 * vpc::CyclesPerSecond) << c.name;
        EXPECT_LE(hookCalls, 1000u) << c.name;
        vpc::OnOperation(nullptr);
    }
}

// The guard's step count starts again each time virtual time passes, whichever way it passes (a
// halt, a test's tick, a test's run for a while), and not where time stands still; the steps of
// the interrupt that time's passing raises are already the first ones after it. On either side of
// a move, the limit's steps go on and one more ends the run.
constexpr uint64_t StepLimit = 1000;
uint64_t handlerSteps = 0;

void Steps(uint64_t n) {
    for (uint64_t i = 0; i < n; ++i)
        PeekVideo(0);
}

void SteppingTimer() {
    Steps(handlerSteps);
    AcknowledgeInterrupt(Vector::Timer);
}

TEST(VirtualPcRunawayTest, CountsTheStepsSinceVirtualTimeLastPassed) {
    struct Case {
        const char* name;
        void (*move)();
        uint64_t inHandler;  // steps the tick's handler takes, if the move raises one
        uint64_t leftAfter;  // steps that may still follow the move
    };
    const Case cases[] = {
        {"a halt", [] { WaitForInterrupt(); }, 0, StepLimit},
        {"a halt, its tick's handler stepping", [] { WaitForInterrupt(); }, StepLimit - 10, 10},
        {"a test's tick", [] { vpc::Tick(); }, 0, StepLimit},
        {"a test's tick, its handler stepping", [] { vpc::Tick(); }, StepLimit, 0},
        {"a test's run for a while", [] { vpc::RunFor(100); }, 0, StepLimit},
        {"a test's run for no time", [] { vpc::RunFor(0); }, 0, 1},
    };
    for (const Case& c : cases) {
        vpc::PowerOn({.runawayStepsWithoutTime = StepLimit});
        SetVector(Vector::Timer, SteppingTimer);
        handlerSteps = c.inHandler;
        Steps(StepLimit - 1);
        EXPECT_NO_THROW(c.move()) << c.name;
        EXPECT_NO_THROW(Steps(c.leftAfter)) << c.name;
        EXPECT_THROW(Steps(1), vpc::Runaway) << c.name;
    }
    handlerSteps = 0;
}

}  // namespace
