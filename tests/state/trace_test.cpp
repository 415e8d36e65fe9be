// The trace's ring: events in order with their time, the newest kept when it overflows, nothing
// recorded while tracing is off, and the reason a slice ended.

#include "state/trace.h"

#include <gtest/gtest.h>

#include "lifecycle/dispatcher.h"
#include "lifecycle/program.h"
#include "support/fixture.h"

namespace {

class TraceTest : public VirtualPcTest {
  protected:
    void TearDown() override { StopTrace(); }
};

TEST_F(TraceTest, EventsCarryTheTimeAndTheTick) {
    StartTrace();
    TraceBufferCount(3);
    vpc::Ticks(2);
    vpc::RunFor(1000);
    TraceKey(0x3C, true, 2);
    StopTrace();
    ASSERT_EQ(TraceKept(), 3u);
    const TraceEvent& first = TraceEventAt(0);
    EXPECT_EQ(first.kind, TraceKind::BufferCount);
    EXPECT_EQ(first.value, 3);
    EXPECT_EQ(first.micros, 0u);
    const TraceEvent& key = TraceEventAt(1);
    EXPECT_EQ(key.kind, TraceKind::Key);
    EXPECT_EQ(key.who, 0x3C);
    EXPECT_EQ(key.how, 1);
    EXPECT_EQ(key.tick, first.tick + 2);
    // Two ticks and 1,000 cycles of the 1,193,182 Hz clock.
    EXPECT_EQ(key.micros, (2 * vpc::CyclesPerTick + 1000) * 1'000'000 / vpc::CyclesPerSecond);
    EXPECT_EQ(TraceEventAt(2).kind, TraceKind::RunEnd);
    EXPECT_EQ(TraceLost(), 0u);
}

TEST_F(TraceTest, AFullRingKeepsTheNewestAndCountsTheLost) {
    StartTrace();
    const uint32_t extra = 1000;
    for (uint32_t i = 0; i < TraceCapacity + extra; ++i)
        TracePrimeStored(static_cast<int32_t>(i));
    StopTrace();  // RunEnd is one more
    EXPECT_EQ(TraceKept(), TraceCapacity);
    EXPECT_EQ(TraceLost(), uint64_t{extra} + 1);
    EXPECT_EQ(TraceEventAt(0).value, static_cast<int32_t>(extra + 1));
    EXPECT_EQ(TraceEventAt(TraceCapacity - 2).value,
              static_cast<int32_t>(TraceCapacity + extra - 1));
    EXPECT_EQ(TraceEventAt(TraceCapacity - 1).kind, TraceKind::RunEnd);
    // A new start empties it.
    StartTrace();
    EXPECT_EQ(TraceKept(), 0u);
    EXPECT_EQ(TraceLost(), 0u);
}

// The same run with tracing off and on: the same platform operations at the same virtual times,
// the same screen; off, nothing is recorded.
TEST_F(TraceTest, TracingChangesNothingOfTheRun) {
    struct Outcome {
        uint64_t operations, now;
        std::string screen;
        uint64_t recorded;
    };
    const auto run = [this](bool traced) {
        PowerOn({.arguments = {"1", "0"}});
        vpc::ScheduleKey(3 * vpc::CyclesPerSecond, 0x3C);  // F2
        vpc::ScheduleKey(4 * vpc::CyclesPerSecond, 0x03);  // 2
        vpc::SetTimeLimit(6 * vpc::CyclesPerSecond);
        StartTrace();
        if (!traced)
            StopTrace();
        const uint64_t before = TraceRecorded();
        EXPECT_THROW(RunProgram(), vpc::TimeLimitReached);
        Outcome o{vpc::OperationCount(), vpc::Now(), "", TraceRecorded() - before};
        for (int16_t y = 1; y <= ScreenRows; ++y)
            o.screen += vpc::RowText(y) + "\n";
        StopTrace();
        return o;
    };
    const Outcome off = run(false);
    const Outcome on = run(true);
    EXPECT_EQ(off.recorded, 0u);
    EXPECT_GT(on.recorded, 500u);
    EXPECT_EQ(on.operations, off.operations);
    EXPECT_EQ(on.now, off.now);
    EXPECT_EQ(on.screen, off.screen);
}

// The ending by the way the slice's loop ended: a give-up wins over the state, and a give-up of an
// earlier slice is not carried into the next.
TEST_F(TraceTest, TheEndingOfASlice) {
    StartTrace();
    TraceGiveUp(SliceEnding::BufferFull);
    TraceSliceEnd(TraceThread::Search, true, true, false, 2);
    TraceSliceEnd(TraceThread::Search, false, false, false, 2);
    TraceSliceEnd(TraceThread::Output, false, true, false, 3);
    TraceGiveUp(SliceEnding::BufferEmpty);
    TraceSliceEnd(TraceThread::Output, true, false, false, 1);
    StopTrace();
    ASSERT_EQ(TraceKept(), 5u);
    const SliceEnding expected[] = {SliceEnding::BufferFull, SliceEnding::RanOut,
                                    SliceEnding::Stopped, SliceEnding::BufferEmpty};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(TraceEventAt(i).kind, TraceKind::SliceEnd);
        EXPECT_EQ(static_cast<SliceEnding>(TraceEventAt(i).how), expected[i]) << i;
    }
    EXPECT_EQ(TraceEventAt(2).who, static_cast<uint8_t>(TraceThread::Output));
    EXPECT_EQ(TraceEventAt(2).value, 3);
}

}  // namespace
