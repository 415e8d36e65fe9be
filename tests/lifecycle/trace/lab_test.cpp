// The lab's conditions on the whole program's run on the virtual PC: what each condition must do
// to the slices and the buffer, as the trace shows it, and the figures the trace tool gives.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>

#include "lifecycle/trace/virtual_run.h"
#include "state/conditions.h"
#include "tools/trace/trace_run.h"

namespace {

using trace::Ending;
using trace::Slice;
using trace::Timeline;

struct LabCase {
    const char* name;
    RunConditions conditions;
    const char* script;
    // The events as recorded, in order, and the timeline made of them.
    std::function<void(const trace::Run&, const Timeline&)> check;
};

RunConditions With(int16_t buffer, uint16_t low, uint16_t high, SlicePolicy policy, bool yield) {
    return RunConditions{buffer, low, high, policy, yield};
}

trace::Run RunUnder(const RunConditions& c, const char* script, uint64_t seed = 1) {
    trace::VirtualRunSettings settings;
    settings.seconds = 60;
    settings.seed = seed;
    settings.conditions = c;
    settings.lab = true;
    std::string error;
    EXPECT_TRUE(trace::ParseKeyScript(script, settings.keys, error)) << error;
    return trace::RunVirtually(settings);
}

const LabCase LabCases[] = {
    {"round-robin: the threads take strict turns, the search thread first",
     With(15, 1, 3, SlicePolicy::RoundRobin, true), "10s:F2 20s:F2 30s:F1 40s:F1",
     [](const trace::Run&, const Timeline& t) {
         ASSERT_GT(t.slices.size(), 500u);
         EXPECT_EQ(t.slices.front().thread, TraceThread::Search);
         for (size_t i = 1; i < t.slices.size(); ++i)
             ASSERT_NE(t.slices[i].thread, t.slices[i - 1].thread) << "slice " << i;
     }},
    {"slices 2-2: every slice is given 2 ticks plus its thread's extra, as the keys set it",
     With(15, 2, 2, SlicePolicy::Random, true), "10s:2 10s:2 20s:0 30s:3",
     [](const trace::Run&, const Timeline& t) {
         int extra[2] = {0, 0};
         size_t key = 0;
         for (const Slice& s : t.slices) {
             for (; key < t.keys.size() && t.keys[key].at <= s.start; ++key) {
                 // 2 and 3 set the search thread's extra, 0 and 1 the output thread's.
                 const bool search = t.keys[key].scanCode == 0x03 || t.keys[key].scanCode == 0x04;
                 extra[search ? 0 : 1] = t.keys[key].value;
             }
             EXPECT_EQ(s.ticksGivenAtStart, 2 + extra[static_cast<int>(s.thread)])
                 << "slice at " << s.start;
             if (s.ending == Ending::RanOut) {
                 EXPECT_EQ(s.ticksRun, s.ticksGivenAtEnd) << "slice at " << s.start;
             }
         }
         EXPECT_EQ(t.keys.size(), 4u);
     }},
    {"buffer 5: never more than 5, and the search thread gives up exactly at 5",
     With(5, 1, 3, SlicePolicy::Random, true), "10s:F2 20s:F2",
     [](const trace::Run& r, const Timeline& t) {
         int most = 0;
         for (const trace::FillStep& f : t.fill)
             most = std::max(most, f.count);
         EXPECT_EQ(most, 5);
         // Many events share a time (the virtual PC charges no time for computing): the count in
         // force when a slice gave up is the one recorded last before its end.
         size_t full = 0;
         int count = 0;
         for (const TraceEvent& e : r.events) {
             if (e.kind == TraceKind::BufferCount)
                 count = e.value;
             if (e.kind == TraceKind::SliceEnd &&
                 e.how == static_cast<uint8_t>(SliceEnding::BufferFull)) {
                 ++full;
                 EXPECT_EQ(count, 5) << "gave up full at " << e.micros;
             }
         }
         EXPECT_GT(full, 50u);
     }},
    {"yield off: no slice is given up, and every slice runs its length, waiting or not",
     With(15, 1, 3, SlicePolicy::Random, false), "10s:F2 20s:F2 30s:F1 35s:F1",
     [](const trace::Run&, const Timeline& t) {
         size_t waited = 0;
         for (size_t i = 0; i + 1 < t.slices.size(); ++i) {
             const Slice& s = t.slices[i];
             EXPECT_TRUE(s.ending == Ending::RanOut || s.ending == Ending::Stopped)
                 << "slice at " << s.start << ": " << trace::SliceName(s);
             EXPECT_EQ(s.ticksRun, s.ticksGivenAtEnd) << "slice at " << s.start;
             waited += s.waited ? 1 : 0;
         }
         // The output thread waits at the start and while F2 fills the buffer: the search thread.
         EXPECT_GT(waited, 50u);
         EXPECT_TRUE(std::all_of(t.slices.begin(), t.slices.end(), [](const Slice& s) {
             return !s.waited || s.ending == Ending::RanOut;
         }));
     }},
};

class Lab : public testing::TestWithParam<LabCase> {};

TEST_P(Lab, RunShowsIt) {
    const trace::Run run = RunUnder(GetParam().conditions, GetParam().script);
    GetParam().check(run, trace::BuildTimeline(run));
}

INSTANTIATE_TEST_SUITE_P(Conditions, Lab, testing::ValuesIn(LabCases),
                         [](const testing::TestParamInfo<LabCase>& p) {
                             return "case" + std::to_string(p.index);
                         });

// The original's conditions asked for in so many words run the very same program: the same events
// as a run that names none, and the run after a lab run is the original's again.
TEST(Lab, OriginalConditionsAskedForChangeNothing) {
    trace::VirtualRunSettings plain;
    plain.seconds = 30;
    plain.seed = 3;
    std::string error;
    ASSERT_TRUE(trace::ParseKeyScript("5s:F1 8s:F1 12s:F2 15s:F2 20s:2", plain.keys, error));
    const trace::Run first = trace::RunVirtually(plain);
    trace::VirtualRunSettings asked = plain;
    asked.lab = true;
    asked.conditions = With(1, 1, 1, SlicePolicy::RoundRobin, false);
    trace::RunVirtually(asked);
    EXPECT_EQ(conditions, OriginalConditions);
    asked.conditions = OriginalConditions;
    const trace::Run second = trace::RunVirtually(asked);
    ASSERT_EQ(first.events.size(), second.events.size());
    for (size_t i = 0; i < first.events.size(); ++i) {
        const TraceEvent& a = first.events[i];
        const TraceEvent& b = second.events[i];
        ASSERT_TRUE(a.micros == b.micros && a.tick == b.tick && a.kind == b.kind &&
                    a.who == b.who && a.how == b.how && a.value == b.value)
            << "event " << i;
    }
}

// The figures of a run made up slice by slice, where each can be counted by hand.
TEST(Lab, FiguresOfAKnownTimeline) {
    Timeline t;
    t.lab = true;
    t.conditions.bufferSize = 4;
    t.begin = 0;
    t.end = 4'000'000;
    const auto slice = [](TraceThread thread, uint64_t start, uint64_t end, int32_t given,
                          int32_t ran, Ending ending, bool waited = false) {
        Slice s{thread, start, end, given, given, ran, ending, 0, 0};
        s.waited = waited;
        return s;
    };
    t.slices = {
        slice(TraceThread::Search, 0, 165'000, 3, 3, Ending::RanOut),
        slice(TraceThread::Output, 165'000, 220'000, 2, 1, Ending::BufferEmpty),
        slice(TraceThread::Output, 220'000, 330'000, 2, 2, Ending::RanOut, true),
        slice(TraceThread::Search, 330'000, 385'000, 1, 1, Ending::Stopped),
        slice(TraceThread::Search, 385'000, 385'000, 3, 0, Ending::BufferFull),
    };
    // 2 from 1 s to 3 s, then 1: a mean of (2 * 2 + 1 * 1) / 4.
    t.fill = {{0, 0}, {1'000'000, 2}, {3'000'000, 1}};
    t.stored = {{1'000'000, 2, 1}, {1'000'000, 3, 2}, {3'500'000, 5, 2}};
    t.printed = {{3'000'000, 3, 1}, {1'500'000, 2, 1}};
    std::sort(
        t.printed.begin(), t.printed.end(),
        [](const trace::PrimeMove& a, const trace::PrimeMove& b) { return a.prime < b.prime; });
    const trace::Figures f = trace::FiguresOf(t);
    EXPECT_DOUBLE_EQ(f.seconds, 4.0);
    EXPECT_EQ(f.printed, 2u);
    EXPECT_DOUBLE_EQ(f.primesPerSecond, 0.5);
    EXPECT_EQ(f.use[0].working, 3u);
    EXPECT_EQ(f.use[0].stopped, 1u);
    EXPECT_EQ(f.use[0].givenUp, 3u);
    EXPECT_EQ(f.use[1].working, 1u);
    EXPECT_EQ(f.use[1].givenUp, 1u);
    EXPECT_EQ(f.use[1].waited, 2u);
    EXPECT_EQ(f.ticksUsed, 11u);
    EXPECT_EQ(f.slices, 5u);
    EXPECT_EQ(f.endings[static_cast<int>(Ending::RanOut)], 2u);
    EXPECT_EQ(f.waited, 1u);
    EXPECT_DOUBLE_EQ(f.meanFill, 5.0 / 4.0);
    EXPECT_EQ(f.waits, 2u);
    EXPECT_DOUBLE_EQ(f.meanWaitMillis, (500.0 + 2000.0) / 2);
    EXPECT_DOUBLE_EQ(f.longestWaitMillis, 2000.0);
}

}  // namespace
