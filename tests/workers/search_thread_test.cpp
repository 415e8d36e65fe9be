#include "workers/search_thread.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "state/shared_state.h"
#include "workers/prime_buffer.h"
#include "workers/worker_test_support.h"

namespace {

using namespace workers_test;

TEST(IsPrimeTest, EdgesUpToTheTopOfTheSignedRange) {
    struct Case {
        int32_t n;
        bool prime;
    };
    const Case cases[] = {
        {INT32_MIN, false},
        {-7, false},
        {0, false},
        {1, false},
        {2, true},
        {3, true},
        {4, false},
        {5, true},
        {9, false},
        {25, false},
        {49, false},
        {121, false},
        {32749 * 32749, false},  // the largest prime square below 2^30
        {1'073'741'789, true},   // the largest prime below 2^30, root 32767
        {1'073'741'823, false},  // 2^30 - 1, root 32767
        {1'073'741'824, false},  // 2^30, root 32768
        {1'073'741'827, true},   // the first prime above 2^30
        {46337 * 46337, false},  // square of the largest prime root
        {46340 * 46340, false},  // the largest square in range
        {2'147'483'629, true},
        {2'147'483'646, false},
        {2'147'483'647, true},  // root 46340: 46341^2 is out of range
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsPrime(c.n), c.prime) << c.n;
}

TEST(IsPrimeTest, AgreesWithASieve) {
    const std::vector<int32_t> primes = PrimesUpTo(20'000);
    size_t next = 0;
    for (int32_t n = 0; n <= 20'000; ++n) {
        const bool prime = next < primes.size() && primes[next] == n;
        if (prime)
            ++next;
        ASSERT_EQ(IsPrime(n), prime) << n;
    }
}

class SearchStepTest : public WorkersTest {
  protected:
    // One step from a fresh slice count.
    void Step() {
        shared.sliceTicks.store(0);
        SearchStep();
    }
};

// From start-up the steps store one prime each, 2 to 47, with the meter after each; the step
// that then finds the buffer full stores nothing and gives up its slice.
TEST_F(SearchStepTest, FirstFifteenPrimesThenTheBufferIsFull) {
    const int32_t expected[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47};
    for (int i = 0; i < BufferCapacity; ++i) {
        Step();
        ASSERT_EQ(shared.bufferCount, i + 1);
        EXPECT_EQ(shared.buffer[i], expected[i]);
        EXPECT_EQ(shared.sliceTicks.load(), 0);
        if (i == 0) {
            EXPECT_EQ(vpc::RowText(5, 47, 53), "6.67 % ");
        }
    }
    EXPECT_EQ(vpc::RowText(5, 25, 55), "Заполняемость буфера: 100.00 % ");
    EXPECT_EQ(shared.candidate, 47);
    // Fifteen pauses of 15 ms: 225 ms, four whole ticks.
    EXPECT_EQ(vpc::TicksSincePowerOn(), 4u);
}

// Each step's labels, in order, and what the step leaves: the state, whether it gave up its
// slice, what it stored, and whether virtual time passed (only a stored prime pauses).
TEST_F(SearchStepTest, StatesAndLabels) {
    using TS = ThreadState;
    struct Case {
        const char* name;
        std::function<void()> before;
        std::vector<Label> labels;
        TS after;
        bool yielded;
        int16_t count;
    };
    const auto fill = [] {
        while (shared.bufferCount < BufferCapacity)
            SearchStep();
    };
    const Case cases[] = {
        {"first step", [] {}, {{Active, TS::Active}}, TS::Active, false, 1},
        {"fills up", fill, {{Active, TS::Active}, {Waiting, TS::Waiting}}, TS::Waiting, true, 15},
        {"still full",
         [] {},
         {{Waiting, TS::Waiting}, {Waiting, TS::Waiting}},
         TS::Waiting,
         true,
         15},
        // Room again: the state turns active before its label is drawn.
        {"room again",
         DropOldest,
         {{Waiting, TS::Waiting}, {Active, TS::Active}},
         TS::Active,
         false,
         15},
        {"stopped",
         [] { shared.searchState.store(TS::Stopped); },
         {{Stopped, TS::Stopped}},
         TS::Stopped,
         false,
         15},
        {"stopped and full", [] {}, {{Stopped, TS::Stopped}}, TS::Stopped, false, 15},
        {"started again",
         [] {
             shared.searchState.store(TS::Active);
             DropOldest();
         },
         {{Active, TS::Active}},
         TS::Active,
         false,
         15},
    };
    for (const Case& c : cases) {
        c.before();
        searchLabels_.Arm();
        const uint64_t before = vpc::Now();
        const int32_t candidate = shared.candidate;
        Step();
        EXPECT_EQ(searchLabels_.Take(), c.labels) << c.name;
        EXPECT_EQ(shared.searchState.load(), c.after) << c.name;
        EXPECT_EQ(shared.sliceTicks.load() == YieldMark, c.yielded) << c.name;
        EXPECT_EQ(shared.bufferCount, c.count) << c.name;
        const bool stored = shared.candidate != candidate;
        if (stored) {
            EXPECT_EQ(shared.buffer[c.count - 1], shared.candidate) << c.name;
        }
        if (!stored) {
            EXPECT_EQ(vpc::Now(), before) << c.name << ": paused without storing";
        }
    }
}

// F1 lands while the step draws its first label, after its read of the state and before its own
// write: the key's state stands, and the label shows it.
TEST_F(SearchStepTest, AnF1DuringTheStepWins) {
    using TS = ThreadState;
    struct Case {
        const char* name;
        TS state;
        int16_t count;
        std::vector<std::string> labels;
        bool stores;
    };
    const Case cases[] = {
        {"active, full", TS::Active, 15, {Active, Stopped}, false},
        {"waiting, full", TS::Waiting, 15, {Waiting, Stopped}, false},
        {"waiting, room", TS::Waiting, 14, {Waiting}, true},
    };
    for (const Case& c : cases) {
        shared.bufferCount = 0;
        shared.candidate = 1;
        shared.searchState.store(TS::Active);
        while (shared.bufferCount < c.count)
            SearchStep();
        shared.searchState.store(c.state);
        searchLabels_.Arm();
        bool pressed = false;
        atOperation_ = [&](uint64_t) {
            if (!pressed && searchLabels_.Started()) {
                pressed = true;
                ToggleLikeKey(shared.searchState);
            }
        };
        Step();
        atOperation_ = nullptr;
        ASSERT_TRUE(pressed) << c.name;
        std::vector<std::string> labels;
        for (const Label& label : searchLabels_.Take())
            labels.push_back(label.text);
        EXPECT_EQ(labels, c.labels) << c.name;
        EXPECT_EQ(shared.searchState.load(), TS::Stopped) << c.name;
        EXPECT_EQ(shared.bufferCount, c.stores ? 15 : c.count) << c.name;
    }
}

// The search's end: the last prime below 2^31 - 1 is stored; the step that then reaches
// 2,147,483,647 stores nothing, draws no meter and does not pause; every later step keeps the
// candidate there, waits and gives up its slice, however often it is called.
TEST_F(SearchStepTest, EndOfTheSearch) {
    shared.candidate = 2'147'483'600;
    Step();
    EXPECT_EQ(shared.bufferCount, 1);
    EXPECT_EQ(shared.buffer[0], 2'147'483'629);

    PutCell(47, 5, '#', AttrWhite);
    const uint64_t before = vpc::Now();
    Step();
    EXPECT_EQ(shared.candidate, INT32_MAX);
    EXPECT_EQ(shared.bufferCount, 1);
    EXPECT_EQ(shared.sliceTicks.load(), 0);
    EXPECT_EQ(vpc::CharAt(47, 5), '#');
    EXPECT_EQ(vpc::Now(), before);

    for (int i = 0; i < 3; ++i) {
        const ThreadState first = i == 0 ? ThreadState::Active : ThreadState::Waiting;
        searchLabels_.Arm();
        Step();
        EXPECT_EQ(searchLabels_.Take(), (std::vector<Label>{{i == 0 ? Active : Waiting, first},
                                                            {Waiting, ThreadState::Waiting}}));
        EXPECT_EQ(shared.searchState.load(), ThreadState::Waiting);
        EXPECT_EQ(shared.sliceTicks.load(), YieldMark);
        EXPECT_EQ(shared.candidate, INT32_MAX);
        EXPECT_EQ(shared.bufferCount, 1);
        EXPECT_EQ(vpc::Now(), before);
    }
    // Stopped at the end, the thread only shows its label and keeps its slice.
    shared.searchState.store(ThreadState::Stopped);
    Step();
    EXPECT_EQ(shared.sliceTicks.load(), 0);
    EXPECT_EQ(shared.candidate, INT32_MAX);
}

}  // namespace
