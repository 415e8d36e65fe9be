#include <gtest/gtest.h>

#include <set>

#include "keyboard/key_handler.h"
#include "lifecycle/command_line.h"
#include "lifecycle/dispatcher.h"
#include "lifecycle/program.h"
#include "lifecycle/startup.h"
#include "lifecycle/takeover.h"
#include "platform/platform_internal.h"
#include "screen/screen.h"
#include "support/fixture.h"
#include "tick/tick_handler.h"
#include "workers/prime_buffer.h"

namespace {

constexpr uint8_t EscMake = 0x01, EscBreak = 0x81;
constexpr uint8_t F2Make = 0x3C, F2Break = 0xBC;

// The system after start-up and the take-over, as the dispatcher finds it.
class DispatcherTest : public VirtualPcTest {
  protected:
    void SetUp() override {
        PowerOn({.arguments = {"1", "0"}});
        ParseCommandLine();
        StartUp();
        TakeOver();
    }

    // Runs one slice of the worker with the given base length, from a fresh count.
    void Slice(Worker worker, uint16_t base) {
        shared.sliceBase = base;
        shared.sliceTicks.store(0);
        RunSlice(worker);
    }

    void FillBuffer(int count) {
        const int32_t primes[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47};
        for (int i = 0; i < count; ++i)
            AppendPrime(primes[i]);
    }
};

TEST_F(DispatcherTest, SliceLengthsByExtraTicks) {
    struct Case {
        int16_t extra;
        std::set<int> lengths;
    };
    for (const Case& c : {Case{0, {1, 2, 3}}, Case{10, {11, 12, 13}}}) {
        shared.searchExtra.store(c.extra);
        shared.outputExtra.store(c.extra);
        std::set<int> seen;
        std::string labels[2];
        // The slice label as it stands once written, before the first step covers its "T".
        vpc::OnOperation([&](uint64_t) {
            for (int16_t row : {int16_t{3}, int16_t{4}}) {
                if (vpc::CharAt(50, row) == 'T')
                    labels[row - 3] = vpc::RowText(row, 50, 54);
            }
        });
        for (int i = 0; i < 200; ++i) {
            labels[0] = labels[1] = "";
            PutCell(50, 3, ' ', AttrWhite);
            PutCell(50, 4, ' ', AttrWhite);
            const uint64_t ticksBefore = vpc::TicksSincePowerOn();
            DispatchSlice();
            const int row = labels[0].empty() ? 1 : 0;
            ASSERT_FALSE(labels[row].empty());
            const int length = shared.sliceBase + c.extra;
            EXPECT_EQ(labels[row],
                      "T " + std::string(length < 10 ? "  " : " ") + std::to_string(length));
            seen.insert(length);
            // A slice that ran its course lasted exactly its length in ticks.
            if (shared.sliceTicks.load() != YieldMark) {
                EXPECT_EQ(vpc::TicksSincePowerOn() - ticksBefore, uint64_t(length));
            }
        }
        EXPECT_EQ(seen, c.lengths);
    }
}

TEST_F(DispatcherTest, FullBufferEndsASearchSliceAtItsFirstStep) {
    FillBuffer(15);
    const uint64_t ticksBefore = vpc::TicksSincePowerOn();
    Slice(Worker::Search, 2);
    EXPECT_EQ(vpc::RowText(3, 40, 54), "Ожидание      2");
    EXPECT_EQ(shared.sliceTicks.load(), YieldMark);
    EXPECT_EQ(shared.searchState.load(), ThreadState::Waiting);
    EXPECT_EQ(vpc::TicksSincePowerOn(), ticksBefore);
}

TEST_F(DispatcherTest, EmptyBufferEndsAnOutputSliceRightAfterStart) {
    Slice(Worker::Output, 3);
    EXPECT_EQ(vpc::RowText(4, 40, 54), "Ожидание      3");
    EXPECT_EQ(shared.sliceTicks.load(), YieldMark);
    EXPECT_EQ(shared.outputState.load(), ThreadState::Waiting);
}

TEST_F(DispatcherTest, StoppedWorkerKeepsItsWholeSliceAndHaltsBetweenSteps) {
    shared.outputState.store(ThreadState::Stopped);
    shared.outputExtra.store(4);
    const uint64_t ticksBefore = vpc::TicksSincePowerOn();
    const uint64_t operationsBefore = vpc::OperationCount();
    Slice(Worker::Output, 3);
    EXPECT_EQ(vpc::TicksSincePowerOn() - ticksBefore, 7u);
    EXPECT_EQ(vpc::RowText(4, 40, 54), "Остановлен    7");
    // A few steps a tick, not a spin (in virtual time a spin would never let a tick come).
    EXPECT_LT(vpc::OperationCount() - operationsBefore, 5000u);
}

TEST_F(DispatcherTest, TimeOutTextLeavesTheLengthsLastDigit) {
    // Column 50 is the label's "T"; the time-out text covers it and the next three, not column 54.
    shared.outputExtra.store(10);
    FillBuffer(15);
    shared.outputState.store(ThreadState::Active);
    Slice(Worker::Output, 2);  // 12 ticks: the 15 numbers last about 4, then it waits
    EXPECT_EQ(vpc::RowText(4, 40, 54), "Ожидание     12");
    shared.searchExtra.store(0);
    Slice(Worker::Search, 3);  // about 11 primes in 3 ticks: the buffer never fills
    EXPECT_EQ(vpc::RowText(3, 40, 54), "Время вышло   3");
    EXPECT_EQ(shared.searchState.load(), ThreadState::Active);
}

TEST_F(DispatcherTest, SliceKeyActsOnTheSliceUnderWay) {
    // Key 2 comes with the slice's first tick: the extra it adds lengthens this very slice, while
    // the label keeps the length written at the start.
    const uint64_t nextTick = (vpc::TicksSincePowerOn() + 1) * vpc::CyclesPerTick;
    vpc::ScheduleKey(nextTick, 0x03);
    vpc::ScheduleKey(nextTick, 0x83);
    const uint64_t ticksBefore = vpc::TicksSincePowerOn();
    Slice(Worker::Search, 1);
    EXPECT_EQ(shared.searchExtra.load(), 1);
    EXPECT_EQ(vpc::TicksSincePowerOn() - ticksBefore, 2u);
    EXPECT_EQ(vpc::RowText(3, 40, 54), "Время вышло   1");
}

TEST_F(DispatcherTest, TickAfterYieldMarkWrapsToZeroAndTheWorkerYieldsAgain) {
    int yields = 0;
    vpc::OnOperation([&](uint64_t) {
        if (shared.sliceTicks.load() == YieldMark) {
            if (yields++ == 0)
                vpc::Tick();  // 65535 + 1 gives 0: the slice goes on
        }
    });
    Slice(Worker::Output, 3);
    EXPECT_GE(yields, 2);
    EXPECT_EQ(shared.sliceTicks.load(), YieldMark);
    EXPECT_EQ(vpc::RowText(4, 40, 50), "Ожидание   ");
}

TEST_F(DispatcherTest, ShutdownWithAnEmptyBufferCallsNoStep) {
    bool labelDrawn = false;
    vpc::OnOperation([&](uint64_t) { labelDrawn |= vpc::CharAt(40, 4) != ' '; });
    EXPECT_EQ(ExitCodeOf(Shutdown), 0);
    EXPECT_FALSE(labelDrawn);
    EXPECT_EQ(GetVector(Vector::Timer), BiosTimerHandler);
    EXPECT_EQ(GetVector(Vector::Keyboard), BiosKeyboardHandler);
    for (int16_t y = 1; y <= 25; ++y) {
        EXPECT_EQ(vpc::RowText(y), std::string(80, ' ')) << y;
        for (int16_t x = 1; x <= 80; ++x)
            ASSERT_EQ(vpc::AttrAt(x, y), 0x0F);
    }
    EXPECT_EQ(vpc::CursorShapeNow(), CursorUnderline);
    EXPECT_EQ(vpc::CursorX(), 1);
    EXPECT_EQ(vpc::CursorY(), 1);
}

TEST_F(DispatcherTest, ShutdownDrainsAFullBufferOfAStoppedOutputThread) {
    FillBuffer(15);
    shared.outputState.store(ThreadState::Stopped);
    std::string printed;
    bool vectorsBackFirst = true;
    vpc::OnOperation([&](uint64_t) {
        if (vpc::CharAt(7, 7) != ' ' && GetVector(Vector::Timer) != BiosTimerHandler) {
            vectorsBackFirst = false;
        }
        if (shared.bufferCount == 0 && printed.empty())
            printed = vpc::RowText(7, 7, 50);
    });
    const uint64_t before = vpc::Now();
    EXPECT_EQ(ExitCodeOf(Shutdown), 0);
    EXPECT_TRUE(vectorsBackFirst);
    EXPECT_EQ(printed, "2 3 5 7 11 13 17 19 23 29 31 37 41 43 47    ");
    // Fifteen pauses of 15 ms, counted by the BIOS's ticks.
    EXPECT_NEAR(double(vpc::Now() - before) / vpc::CyclesPerSecond, 0.225, 0.06);
    EXPECT_EQ(vpc::RowText(7), std::string(80, ' '));
}

// The whole program, as it runs, with the keys that a user would press.
class ProgramTest : public VirtualPcTest {};

TEST_F(ProgramTest, EscDuringTheTakeOverEndsBeforeAnySlice) {
    PowerOn({.arguments = {"2", "1"}});
    bool pressed = false, sliceLabel = false;
    vpc::OnOperation([&](uint64_t) {
        if (!pressed && GetVector(Vector::Keyboard) == KeyHandler) {
            pressed = true;
            vpc::Key(EscMake);
            vpc::Key(EscBreak);
        }
        sliceLabel |= vpc::CharAt(50, 3) == 'T' || vpc::CharAt(50, 4) == 'T';
    });
    EXPECT_EQ(ExitCodeOf(RunProgram), 0);
    EXPECT_TRUE(pressed);
    EXPECT_FALSE(sliceLabel);
    EXPECT_EQ(vpc::RowText(3), std::string(80, ' '));
}

TEST_F(ProgramTest, RunsUntilEscAndEndsSoonAfterEvenWithAFullBufferAndOutputStopped) {
    PowerOn({.arguments = {"1", "0"}});
    const uint64_t second = vpc::CyclesPerSecond;
    vpc::ScheduleKey(2 * second, F2Make);
    vpc::ScheduleKey(2 * second + 1000, F2Break);
    vpc::ScheduleKey(20 * second, EscMake);
    vpc::ScheduleKey(20 * second + 1000, EscBreak);
    vpc::SetTimeLimit(60 * second);
    EXPECT_EQ(ExitCodeOf(RunProgram), 0);
    EXPECT_LT(vpc::Now(), 22 * second);
    EXPECT_EQ(vpc::CursorShapeNow(), CursorUnderline);
    EXPECT_EQ(vpc::RowText(5), std::string(80, ' '));
}

}  // namespace
