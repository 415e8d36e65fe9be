// The trace tool's run on the virtual PC: scripted runs and what their traces must show; the log
// file the real program writes, read back; the key scripts.

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "lifecycle/trace/virtual_run.h"
#include "tools/trace/trace_run.h"

namespace {

using trace::Ending;
using trace::Slice;
using trace::Timeline;

// Trace times are whole microseconds, so a product such as 5 * Second compares directly with the
// time of a key, slice or print.
constexpr uint64_t Second = 1'000'000;

// A script that does not parse fails the calling test, yet the settings are still returned, since
// an ASSERT cannot leave a function that returns a value. The seed stays 1 unless a test varies
// it, which keeps each run repeatable.
trace::VirtualRunSettings Settings(uint64_t seconds, const std::string& script, uint64_t seed = 1) {
    trace::VirtualRunSettings settings;
    settings.seconds = seconds;
    settings.seed = seed;
    std::string error;
    EXPECT_TRUE(trace::ParseKeyScript(script, settings.keys, error)) << error;
    return settings;
}

// The written log serves as the measure of equality between runs: two runs are the same when their
// texts are.
std::string LogOf(const trace::Run& run) {
    std::ostringstream out;
    trace::WriteLog(run, out);
    return out.str();
}

// Selects by a slice's start, so a slice already under way at from is left out: with from = 2 s,
// one running from 1.99 s to 2.05 s is not returned. The order of the timeline is kept.
std::vector<Slice> SlicesOf(const Timeline& t, TraceThread thread, uint64_t from = 0) {
    std::vector<Slice> out;
    for (const Slice& s : t.slices) {
        if (s.thread == thread && s.start >= from)
            out.push_back(s);
    }
    return out;
}

// What every run's trace must hold: slices one after another, never overlapping, whose ticks add
// up to the ticks from the first one's start to the last one's end, which are the run's ticks when
// the time limit cut the last; none cut but the last.
void ExpectWholeSlices(const Timeline& t) {
    // front() and back() below need at least one slice. The ASSERT leaves only this function; the
    // caller goes on.
    ASSERT_FALSE(t.slices.empty());
    uint64_t ticks = 0;
    for (size_t i = 0; i < t.slices.size(); ++i) {
        const Slice& s = t.slices[i];
        EXPECT_LE(s.start, s.end);
        // Touching is allowed, as a slice may begin in the microsecond its predecessor ends.
        // Together with start <= end, checking neighbours is enough to rule out an overlap between
        // any two.
        if (i > 0) {
            EXPECT_GE(s.start, t.slices[i - 1].end) << "slice " << i << " overlaps";
        }
        if (i + 1 < t.slices.size()) {
            EXPECT_NE(s.ending, Ending::Cut) << "slice " << i;
        }
        ticks += static_cast<uint64_t>(s.ticksRun);
    }
    // Start-up and the take-over take no virtual time: the first slice begins at power on.
    EXPECT_EQ(t.slices.front().start, 0u);
    // A tick that fell between two slices, or was counted in both, would make the sum differ from
    // the span.
    EXPECT_EQ(ticks, trace::TicksBetween(t.slices.front().startTick, t.slices.back().endTick));
    // A run ended by Esc may go on after its last slice, for the drain, so the total is compared
    // only when the limit cut that slice.
    if (t.slices.back().ending == Ending::Cut) {
        EXPECT_EQ(ticks, t.ticks);
    }
}

// One scripted run and its check. An ASSERT that fails inside check leaves only that lambda, so
// the cases after it still run.
struct RunCase {
    const char* name;
    uint64_t seconds;
    const char* script;
    std::function<void(const Timeline&)> check;
};

// All the cases run with seed 1, so counts asked for below, such as more than 1000 primes, are
// bounds on one repeatable run and not on chance.
const RunCase RunCases[] = {
    {"no keys: both threads get slices of 1 to 3 ticks, about half each", 60, "",
     [](const Timeline& t) {
         const size_t search = SlicesOf(t, TraceThread::Search).size();
         const size_t output = SlicesOf(t, TraceThread::Output).size();
         // Asking each thread for more than 0.4 of the slices keeps both shares between 40 and 60
         // per cent: of 100 slices, each thread needs at least 41.
         EXPECT_GT(search, 0.4 * static_cast<double>(search + output));
         EXPECT_GT(output, 0.4 * static_cast<double>(search + output));
         for (const Slice& s : t.slices) {
             EXPECT_GE(s.ticksGivenAtStart, 1);
             EXPECT_LE(s.ticksGivenAtStart, 3);
             EXPECT_LE(s.ticksRun, s.ticksGivenAtStart);
             // A slice may give up before its ticks are used, so only one that ran out must have
             // run its full length. With no keys, the length at the start is still the length at
             // the end.
             if (s.ending == Ending::RanOut) {
                 EXPECT_EQ(s.ticksRun, s.ticksGivenAtStart);
             }
             EXPECT_NE(s.ending, Ending::Stopped);
         }
         EXPECT_GT(t.printed.size(), 1000u);
         EXPECT_TRUE(t.keys.empty());
     }},
    {"F2 at 5 s: output slices end stopped, the buffer fills and stays full, search gives up", 30,
     "5s:F2",
     [](const Timeline& t) {
         ASSERT_EQ(t.keys.size(), 1u);
         EXPECT_EQ(t.keys[0].at, 5 * Second);
         EXPECT_EQ(trace::KeyLabel(t.keys[0]), "F2: output stopped");
         const auto output = SlicesOf(t, TraceThread::Output);
         for (const Slice& s : output) {
             // Filters by end and not by start, so the slice under way when F2 came must end
             // stopped too, though it began before 5 s.
             if (s.end > 5 * Second && s.ending != Ending::Cut) {
                 EXPECT_EQ(s.ending, Ending::Stopped) << "from " << s.start;
             }
         }
         // The count reaches 15 after the key and never changes again.
         const auto full = std::find_if(t.fill.begin(), t.fill.end(), [](const trace::FillStep& f) {
             // The buffer may also have been full before the key, so only steps from 5 s on count.
             return f.at >= 5 * Second && f.count == 15;
         });
         // Has to be an ASSERT: full is dereferenced below.
         ASSERT_NE(full, t.fill.end());
         EXPECT_EQ(full + 1, t.fill.end());
         EXPECT_LT(full->at, 7 * Second);
         // The + 1 leaves out a slice that starts in the very microsecond the buffer fills. Each
         // one after it finds the buffer full at once and ends with no tick run and no time
         // passed.
         const auto search = SlicesOf(t, TraceThread::Search, full->at + 1);
         ASSERT_GT(search.size(), 50u);
         for (const Slice& s : search) {
             EXPECT_EQ(s.ending, Ending::BufferFull) << "from " << s.start;
             EXPECT_EQ(s.ticksRun, 0);
             EXPECT_EQ(s.end, s.start);
         }
     }},
    {"2 pressed five times: the search thread's slices are given 6 to 8 ticks", 30,
     "1s:2 1s:2 1s:2 1s:2 1s:2",
     [](const Timeline& t) {
         ASSERT_EQ(t.keys.size(), 5u);
         EXPECT_EQ(trace::KeyLabel(t.keys.back()), "2: search +1 → 5 extra ticks");
         // The presses come at 1 s; starting from 2 s leaves the slices that began before or among
         // them out of the check.
         const auto later = SlicesOf(t, TraceThread::Search, 2 * Second);
         ASSERT_FALSE(later.empty());
         for (const Slice& s : later) {
             // The usual 1 to 3 ticks plus 5 extra give 6 to 8. The output thread's bound further
             // down shows that its own length did not change.
             EXPECT_GE(s.ticksGivenAtStart, 6);
             EXPECT_LE(s.ticksGivenAtStart, 8);
         }
         for (const Slice& s : SlicesOf(t, TraceThread::Output, 2 * Second))
             EXPECT_LE(s.ticksGivenAtStart, 3);
     }},
    {"F1 at 3 s: search slices end stopped, the buffer empties, output gives up at once", 20,
     "3s:F1",
     [](const Timeline& t) {
         // The last step of fill is the last change of the count, so 0 here means the buffer
         // emptied and nothing was stored afterwards.
         EXPECT_EQ(t.fill.back().count, 0);
         for (const Slice& s : SlicesOf(t, TraceThread::Search, 3 * Second)) {
             if (s.ending != Ending::Cut) {
                 EXPECT_EQ(s.ending, Ending::Stopped);
             }
         }
         // Starts just after the count's last change, when the buffer is empty for good and each
         // output slice must give up without running a tick.
         const auto output = SlicesOf(t, TraceThread::Output, t.fill.back().at + 1);
         ASSERT_GT(output.size(), 20u);
         for (const Slice& s : output) {
             EXPECT_EQ(s.ending, Ending::BufferEmpty);
             EXPECT_EQ(s.ticksRun, 0);
         }
     }},
    {"Esc at 10 s: the run ends in order, every prime stored is printed", 60, "10s:Esc",
     [](const Timeline& t) {
         // Ending between 10 and 12 s, far below the limit of 60 s, shows that Esc ended the run
         // and not the time limit.
         EXPECT_GT(t.end, 10 * Second);
         EXPECT_LT(t.end, 12 * Second);
         EXPECT_NE(t.slices.back().ending, Ending::Cut);
         EXPECT_EQ(t.stored.size(), t.printed.size());
         EXPECT_EQ(t.fill.back().count, 0);
     }},
    {"raises, lowers and bounds: each key labelled with what it did and the value after", 5,
     "1s:0 1s:1 1s:1 1s:3 1.5s:2 1.5s:2 2s:4 2s:7 2s:6 2s:5 3s:F3 3s:F4 3s:F5 3s:F3 3s:F1 3s:F1 "
     "4s:4 4s:4 4s:4 4s:4 4s:4",
     [](const Timeline& t) {
         std::vector<std::string> labels, russian;
         for (const trace::KeyMark& k : t.keys) {
             labels.push_back(trace::KeyLabel(k));
             russian.push_back(trace::KeyLabel(k, trace::Language::Russian));
         }
         // Labels are compared by position, so presses at the same time must keep the script's
         // order. The line speed goes 12, 13, back to 12, then 13, 14, 15, 16 in the burst at 4 s;
         // the fifth press there finds the upper bound and changes nothing.
         EXPECT_EQ(labels, (std::vector<std::string>{
                               "0: output +1 → 1 extra tick",
                               "1: output −1 → 0 extra ticks",
                               "1: output at its lower bound 0",
                               "3: search at its lower bound 0",
                               "2: search +1 → 1 extra tick",
                               "2: search +1 → 2 extra ticks",
                               "4: line speed +1 → 13",
                               "7: symbol delay −1 → 11",
                               "6: symbol delay +1 → 12",
                               "5: line speed −1 → 12",
                               "F3: line off",
                               "F4: clock off",
                               "F5: symbol off",
                               "F3: line on",
                               "F1: search stopped",
                               "F1: search started",
                               "4: line speed +1 → 13",
                               "4: line speed +1 → 14",
                               "4: line speed +1 → 15",
                               "4: line speed +1 → 16",
                               "4: line speed at its upper bound 16",
                           }));
         // Guards the indexing below, which goes up to 20. Entries 1 and 5 try two Russian plural
         // forms, the one after 0 and the one after 2.
         ASSERT_EQ(russian.size(), 21u);
         EXPECT_EQ(russian[1], "1: вывод −1 → 0 доп. тактов");
         EXPECT_EQ(russian[2], "1: вывод на нижней границе 0");
         EXPECT_EQ(russian[5], "2: поиск +1 → 2 доп. такта");
         EXPECT_EQ(russian[10], "F3: бегущая строка выключена");
         EXPECT_EQ(russian[20], "4: скорость строки на верхней границе 16");
     }},
    {"Esc with the buffer full: the drain prints all 15 with no slice, after the last slice", 30,
     "2s:F2 8s:Esc",
     [](const Timeline& t) {
         ASSERT_TRUE(t.drained);
         EXPECT_GE(t.drainBegin, 8 * Second);
         EXPECT_GT(t.drainEnd, t.drainBegin);
         EXPECT_LE(t.slices.back().end, t.drainBegin);
         // F2 at 2 s leaves the search six seconds to fill the buffer, so all 15 primes are still
         // waiting when Esc comes.
         EXPECT_EQ(t.drainPrinted, uint64_t{BufferCapacity});
         // Printed after the last slice.
         ASSERT_GE(t.printed.size(), t.drainPrinted);
         // The drain's prints are the last ones, so size minus drainPrinted is the index of its
         // first: with 400 printed and 15 drained, index 385. The size check before it keeps the
         // unsigned subtraction from wrapping.
         EXPECT_GE(t.printed[t.printed.size() - t.drainPrinted].at, t.slices.back().end);
         EXPECT_EQ(t.fill.back().count, 0);
         EXPECT_LE(t.fill.back().at, t.drainEnd);
     }},
    {"a run without Esc has no drain", 5, "", [](const Timeline& t) { EXPECT_FALSE(t.drained); }},
};

// Each case is a fresh run turned into a timeline, held first to the rules common to every run and
// then to its own. A lost event would leave the checks with only part of the run, hence the demand
// for none.
TEST(TraceRun, ScriptedRunsShowWhatTheKeysDid) {
    for (const RunCase& c : RunCases) {
        SCOPED_TRACE(c.name);
        const Timeline t = trace::BuildTimeline(trace::RunVirtually(Settings(c.seconds, c.script)));
        ExpectWholeSlices(t);
        EXPECT_EQ(t.lost, 0u);
        c.check(t);
    }
}

// The runs share one process, so equal texts also show that nothing left over from one run reaches
// the next.
TEST(TraceRun, TheSameSettingsGiveTheSameTraceAnotherSeedAnother) {
    const std::string script = "5s:F2 12.5s:F2 20s:2 20s:2";
    const std::string first = LogOf(trace::RunVirtually(Settings(25, script)));
    EXPECT_EQ(LogOf(trace::RunVirtually(Settings(25, script))), first);
    EXPECT_NE(LogOf(trace::RunVirtually(Settings(25, script, 2))), first);
}

// The seed must change the run itself, not only the name the files give it: the slices' lengths
// and which thread got each. The largest seed is a seed like any other.
TEST(TraceRun, SeedsChangeTheSlices) {
    // Reduces a run to the thread and starting length of each slice. Times and the seed's own name
    // are dropped, so a difference can come only from the scheduling.
    const auto slices = [](uint64_t seed) {
        std::vector<std::pair<int, int32_t>> out;
        for (const Slice& s :
             trace::BuildTimeline(trace::RunVirtually(Settings(10, "", seed))).slices)
            out.emplace_back(static_cast<int>(s.thread), s.ticksGivenAtStart);
        return out;
    };
    const auto one = slices(1);
    EXPECT_NE(slices(2), one);
    EXPECT_NE(slices(12345), one);
    EXPECT_NE(slices(UINT64_MAX), one);
    // Repeats the first seed after the others, so a result that depended on earlier runs would
    // show here.
    EXPECT_EQ(slices(1), one);
    EXPECT_EQ(trace::StartTimeForSeed(1).hundredths, 1);
    // A day has 24 x 3600 x 100 = 8,640,000 hundredths of a second; the seed one below that must
    // give the last of them, 23:59:59.99.
    const TimeOfDay last = trace::StartTimeForSeed(24ull * 3600 * 100 - 1);
    EXPECT_EQ(last.hour, 23);
    EXPECT_EQ(last.minute, 59);
    EXPECT_EQ(last.second, 59);
    EXPECT_EQ(last.hundredths, 99);
}

// The key handler acts on the slice under way: a slice whose length a key changed holds both
// lengths, and one that ran out ran the length it had at its end.
TEST(TraceRun, AKeyDuringASliceGivesItsLengthAtStartAndAtEnd) {
    // Presses fall at 1.02 s, 2.02 s and so on to 20.02 s: ten raises, then ten lowerings. The
    // extra ticks go from 0 to 10 and back, so no press is refused at a bound and each one changes
    // a length.
    std::string script;
    for (int i = 1; i <= 20; ++i)
        script += std::to_string(i) + ".02s:" + (i <= 10 ? "2 " : "3 ");
    const Timeline t = trace::BuildTimeline(trace::RunVirtually(Settings(25, script)));
    int raised = 0, lowered = 0;
    for (const Slice& s : SlicesOf(t, TraceThread::Search)) {
        // Counts only presses strictly inside the slice; one at the exact start or end is not
        // taken as a change during it.
        int presses = 0;
        for (const trace::KeyMark& k : t.keys)
            presses += k.at > s.start && k.at < s.end ? 1 : 0;
        if (presses == 0) {
            EXPECT_EQ(s.ticksGivenAtEnd, s.ticksGivenAtStart);
            continue;
        }
        // At most 3 + 10 = 13 ticks of about 55 ms make a slice of some 0.7 s, shorter than the
        // second between presses, so two cannot fall in one.
        ASSERT_EQ(presses, 1);
        // The mark at 10.5 s lies between the last raise, at 10.02 s, and the first lowering, at
        // 11.02 s.
        const bool raise = s.start < 10 * Second + Second / 2;
        EXPECT_EQ(s.ticksGivenAtEnd, s.ticksGivenAtStart + (raise ? 1 : -1)) << s.start;
        (raise ? raised : lowered) += 1;
        // Asked only of raised slices, since a lowering can bring the length down to what the
        // slice has already run.
        if (s.ending == Ending::RanOut && raise) {
            EXPECT_EQ(s.ticksRun, s.ticksGivenAtEnd);
        }
    }
    // Presses may also fall in output slices; without these two checks the loop could pass having
    // seen no changed slice at all.
    EXPECT_GT(raised, 0);
    EXPECT_GT(lowered, 0);
}

// A slice ends at its length whatever its thread's state: one whose thread a key stopped while a
// step paused through the slice's last tick ends there, not at the tick after. Seeded runs with
// stops of both threads in the middle of slices, and raises only, so no slice's length drops
// below the ticks it had already run.
TEST(TraceRun, NoSliceRunsLongerThanGiven) {
    const char* const scripts[] = {
        "5s:F2 12.5s:F2 15s:F1 20s:F1 22s:2 23s:2 28s:Esc",
        "2.01s:F1 3.3s:F1 4.27s:F2 6.06s:F2 9s:0 9.5s:2 11.13s:F1 11.9s:F2 13.31s:F1 14s:F2 "
        "21.7s:F1 25.05s:F1 31.44s:F2 33.2s:F2 40.09s:F1 40.1s:F2 47.77s:F1 50.5s:F2 58s:Esc",
    };
    int stopped = 0;
    for (const char* script : scripts) {
        for (uint64_t seed = 1; seed <= 8; ++seed) {
            SCOPED_TRACE(std::string(script) + ", seed " + std::to_string(seed));
            const Timeline t =
                trace::BuildTimeline(trace::RunVirtually(Settings(60, script, seed)));
            ExpectWholeSlices(t);
            for (const Slice& s : t.slices) {
                EXPECT_LE(s.ticksRun, s.ticksGivenAtEnd)
                    << "the slice from " << s.start << " us, " << trace::EndingName(s.ending);
                stopped += s.ending == Ending::Stopped ? 1 : 0;
            }
        }
    }
    EXPECT_GT(stopped, 500);
}

// What went into the buffer comes out in the same order: each print is the oldest prime stored
// and not yet printed, never before its store, always from slot 1; stores take slots 1 to 15, one
// after another while nothing is printed between them.
TEST(TraceRun, PrimesComeOutInTheOrderTheyWentIn) {
    // The script stops the output for 5 s so that the buffer fills, then the search for 2 s so
    // that it empties. Esc lets the drain print the rest, which is why the numbers stored and
    // printed can be equal.
    const Timeline t = trace::BuildTimeline(
        trace::RunVirtually(Settings(30, "3s:F2 8s:F2 12s:F1 14s:F1 20s:Esc")));
    ASSERT_GT(t.printed.size(), 100u);
    ASSERT_EQ(t.printed.size(), t.stored.size());
    for (size_t i = 0; i < t.printed.size(); ++i) {
        // With equal sizes, first in, first out means that print i is store i.
        EXPECT_EQ(t.printed[i].prime, t.stored[i].prime) << "print " << i;
        EXPECT_GE(t.printed[i].at, t.stored[i].at) << "print " << i;
        EXPECT_EQ(t.printed[i].slot, 1);
    }
    // Several events may share a microsecond; where a print shares one with either store, which
    // came first is not told by the times, and the pair is left out.
    const auto printedWithin = [&t](uint64_t from, uint64_t to) {
        // Finds the first print at or after from by binary search, which needs printed to be in
        // order of time.
        const auto first =
            std::lower_bound(t.printed.begin(), t.printed.end(), from,
                             [](const trace::PrimeMove& m, uint64_t at) { return m.at < at; });
        // Both ends count as within: for stores at 100 and 200, a print at exactly 200 makes the
        // answer true and the pair is skipped.
        return first != t.printed.end() && first->at <= to;
    };
    int pairs = 0;
    for (size_t i = 0; i < t.stored.size(); ++i) {
        EXPECT_GE(t.stored[i].slot, 1);
        EXPECT_LE(t.stored[i].slot, BufferCapacity);
        if (i == 0)
            continue;
        // Strictly greater, so a prime stored twice fails as well as one out of order.
        EXPECT_GT(t.stored[i].prime, t.stored[i - 1].prime);
        if (!printedWithin(t.stored[i - 1].at, t.stored[i].at)) {
            // With no print between them nothing has left the buffer, so a store in slot 4 is
            // followed by one in slot 5.
            EXPECT_EQ(t.stored[i].slot, t.stored[i - 1].slot + 1) << "store " << i;
            ++pairs;
        }
    }
    // Makes sure that enough pairs were compared for the slot rule to mean something.
    EXPECT_GT(pairs, 50);
}

// A long run fills the ring many times over; the tool takes the events out as it goes.
TEST(TraceRun, ALongRunLosesNoEvent) {
    const trace::Run run = trace::RunVirtually(Settings(900, ""));
    EXPECT_EQ(run.lost, 0u);
    // More than 2 x 65536 = 131072 events cannot have fitted in the ring at once, so it must have
    // been emptied during the run.
    EXPECT_GT(run.events.size(), 2 * size_t{TraceCapacity});
    ExpectWholeSlices(trace::BuildTimeline(run));
}

TEST(TraceLog, ReadsBackWhatWasWritten) {
    trace::Run run = trace::RunVirtually(Settings(5, "1s:F2 2s:0"));
    // An empty seed and a loss other than 0 are set by hand, so that the log's header is tried
    // with values this run did not produce.
    run.seed.clear();
    run.lost = 7;
    trace::Run back;
    std::string error;
    std::istringstream in(LogOf(run));
    ASSERT_TRUE(trace::ReadLog(in, back, error)) << error;
    EXPECT_EQ(back.arguments, "1 0");
    EXPECT_EQ(back.seed, "");
    EXPECT_EQ(back.lost, 7u);
    // Writing the read-back run again and comparing the texts covers every event without comparing
    // them field by field.
    EXPECT_EQ(LogOf(back), LogOf(run));
}

TEST(TraceLog, RefusesWhatIsNotALogNamingTheLine) {
    const std::string head = "tasklab trace 1\narguments 1 0\nseed -\nlost 0\n";
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"", "line 1: not a tasklab trace"},
        {"tasklab trace 2\n", "line 1: not a tasklab trace"},
        {"tasklab trace 1\nseed 1\n", "line 2: expected \"arguments ...\""},
        {head + "10 5 slice-start 0 0 2\n", "line 5: the log ends without run-end"},
        {head + "10 5 slice-begin 0 0 2\n", "line 5: not an event"},
        {head + "10 5 slice-start 0 0\n", "line 5: not an event"},
        {head + "10 5 slice-start 0 0 2 9\n", "line 5: not an event"},
        {head + "10 5 key 300 0 2\n", "line 5: not an event"},
        {head + "10 5 run-end 0 0 0\n11 5 buffer 0 0 1\n", "line 6: an event after run-end"},
        {"tasklab trace 1\narguments 1 0\nseed -\nlost -5\n",
         "line 4: lost \"-5\" is not a whole number"},
        {"tasklab trace 1\narguments 1 0\nseed -\nlost 18446744073709551616\n",
         "line 4: lost \"18446744073709551616\" is not a whole number"},
        {head + "-10 5 slice-start 0 0 2\n", "line 5: not an event"},
        {head + "10 -5 slice-start 0 0 2\n", "line 5: not an event"},
        {head + "10 5 slice-start 0 0 2147483648\n", "line 5: not an event"},
        {head + "18446744073709551000 5 run-end 0 0 0\n",
         "line 5: the time 18446744073709551000 is past 2^53 microseconds"},
        // Lines are read only up to the writer's longest, 600 bytes with the line end.
        {std::string(600, 'x') + "\n",
         "line 1: not a tasklab trace (expected \"tasklab trace 1\"; "
         "this line is longer than 600 bytes"},
        {head + "#" + std::string(598, 'x') + "\n#" + std::string(599, 'x') + "\n",
         "line 6: longer than 600 bytes"},
        {"tasklab trace 1\narguments " + std::string(1 << 20, '1') + "\n",
         "line 2: longer than 600 bytes"},
        // What a message quotes of the log: a short excerpt, every control byte escaped.
        {head + "\x1b]2;title\x07\x1b[2J\\\x9b 5\n",
         "line 5: not an event: \"\\x1b]2;title\\x07\\x1b[2J\\\\\\x9b 5\"\n"},
        {head + std::string(100, 'a') + "\n",
         "line 5: not an event: \"" + std::string(60, 'a') + "\"...\n"},
        {"tasklab trace 1\narguments 1 0\nseed -\nlost \x1b[31m\n",
         "line 4: lost \"\\x1b[31m\" is not a whole number"},
    };
    for (const auto& c : cases) {
        trace::Run run;
        std::string error;
        std::istringstream in(c.text);
        EXPECT_FALSE(trace::ReadLog(in, run, error)) << c.text.substr(0, 100);
        // An expected text that ends in a line end is the whole message, else its start.
        EXPECT_EQ((error + "\n").rfind(c.error, 0), 0u) << error;
    }
}

// The longest line the writer makes is read; the header's texts reach the files drawn from the
// log with no control byte.
TEST(TraceLog, ReadsTheLongestLinesAndDrawsTheirTextsPrintable) {
    const std::string longest = "#" + std::string(trace::LogLineBytes - 2, 'x') + "\n";
    ASSERT_EQ(longest.size(), trace::LogLineBytes);
    std::istringstream in("tasklab trace 1\narguments 1 0\x1b[2J\nseed \x1b]2;t\x07\nlost 0\n" +
                          longest + "10 5 run-end 0 0 0");
    trace::Run run;
    std::string error;
    ASSERT_TRUE(trace::ReadLog(in, run, error)) << error;
    EXPECT_EQ(run.arguments, "1 0\x1b[2J");
    const Timeline t = trace::BuildTimeline(run);
    EXPECT_EQ(t.arguments, "1 0\\x1b[2J");
    EXPECT_EQ(t.seed, "\\x1b]2;t\\x07");
    std::ostringstream summary;
    trace::WriteSummary(t, summary, trace::Language::English);
    EXPECT_EQ(summary.str().rfind("tasklab 1 0\\x1b[2J, virtual PC, seed \\x1b]2;t\\x07, ", 0), 0u)
        << summary.str();
    std::string every;
    for (int byte = 0; byte < 256; ++byte)
        every += static_cast<char>(byte);
    for (const char c : trace::Printable(every))
        EXPECT_TRUE(c >= 0x20 && c <= 0x7E) << int{c};
    EXPECT_EQ(trace::Printable("a\\b\x7f\xd0\xb0"), "a\\\\b\\x7f\\xd0\\xb0");
}

// The real program's end: the ring into the file, and what the user is told.
TEST(TraceLog, SavingTheRingSaysWhatWasLostAndWhatCouldNotBeWritten) {
    const std::string path = ::testing::TempDir() + "ring.trace";
    StartTrace();
    TraceKey(0x3C, true, 2);
    // An empty answer means the file was written and there is nothing to tell the user.
    EXPECT_EQ(trace::SaveRing(path, "2 1"), "");
    trace::Run run;
    std::string error;
    {
        // The inner scope closes the file before the same path is written again below.
        std::ifstream in(path);
        ASSERT_TRUE(trace::ReadLog(in, run, error)) << error;
    }
    EXPECT_EQ(run.arguments, "2 1");
    EXPECT_EQ(run.lost, 0u);
    // One key was traced but two events come back: saving adds the run-end, without which the
    // reader would refuse the log.
    ASSERT_EQ(run.events.size(), 2u);
    EXPECT_EQ(run.events[0].kind, TraceKind::Key);

    // Starting again must empty the ring; the two events from before would otherwise raise the
    // loss from 11 to 13.
    StartTrace();
    // 65536 + 10 counts and the run-end make 65547 events, 11 more than the ring holds, so the
    // oldest 11 are overwritten.
    for (uint32_t i = 0; i < TraceCapacity + 10; ++i)
        TraceBufferCount(static_cast<int16_t>(i % 16));
    EXPECT_EQ(trace::SaveRing(path, "1 0"),
              "the trace's ring overflowed: the first 11 events were lost, the last 65536 are in " +
                  path + "\n");
    {
        std::ifstream in(path);
        ASSERT_TRUE(trace::ReadLog(in, run, error)) << error;
    }
    EXPECT_EQ(run.lost, 11u);
    EXPECT_EQ(run.events.size(), size_t{TraceCapacity});
    const Timeline t = trace::BuildTimeline(run);
    EXPECT_EQ(t.lost, 11u);
    // Counts 0 to 10 are the ones lost, so the first left is the one recorded with i = 11.
    EXPECT_EQ(t.fill.front().count, 11 % 16);

    StartTrace();
    EXPECT_EQ(trace::SaveRing("/nonexistent/folder/ring.trace", "1 0"),
              "cannot write the trace /nonexistent/folder/ring.trace: No such file or directory\n");
    std::remove(path.c_str());
}

// The file's place as the end will find it: a log that cannot take it is kept whole under its
// temporary name, and the notice says where; the new file has only the old one's read and write
// bits.
TEST(TraceLog, ARecordingThatCannotTakeItsPlaceIsKeptAside) {
    const std::string folder = ::testing::TempDir() + "aside-XXXXXX";
    std::string made = folder;
    ASSERT_NE(mkdtemp(made.data()), nullptr);
    const std::string path = made + "/run.trace";

    // A folder put by the file's name after the start.
    std::string notice;
    ASSERT_TRUE(trace::PrepareRecording(path, "1 0", notice)) << notice;
    StartTrace();
    TraceKey(0x3C, true, 2);
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    char told[trace::NoticeBytes];
    EXPECT_FALSE(trace::FinishRecording(told, sizeof told));
    const std::string said = told;
    const std::string start = "cannot put the trace in place as " + path +
                              ": Is a directory; the whole log is kept as " + made + "/run.trace.";
    ASSERT_EQ(said.rfind(start, 0), 0u) << said;
    const std::string kept = said.substr(said.rfind(' ') + 1, said.size() - said.rfind(' ') - 2);
    {
        std::ifstream in(kept);
        trace::Run run;
        std::string error;
        EXPECT_TRUE(trace::ReadLog(in, run, error)) << kept << ": " << error;
        EXPECT_EQ(run.events.size(), 2u);
    }
    std::remove(kept.c_str());
    rmdir(path.c_str());

    // The old file's set-user and set-group bits and its execute bits are not the log's.
    { std::ofstream old(path); }
    ASSERT_EQ(chmod(path.c_str(), 06755), 0);
    StartTrace();
    EXPECT_EQ(trace::SaveRing(path, "1 0"), "");
    struct stat file {};
    ASSERT_EQ(stat(path.c_str(), &file), 0);
    EXPECT_EQ(file.st_mode & 07777, 0644u);
    std::remove(path.c_str());
    rmdir(made.c_str());
}

// Another user's file in a sticky folder (1777): the end's rename over it would fail, so the start
// refuses it, before the run; a process that may replace it (root) is not refused.
TEST(TraceLog, AnotherUsersFileInAStickyFolderIsRefusedAtTheStart) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to make another user's file and to become another user";
    constexpr uid_t Nobody = 65534;
    std::string folder = ::testing::TempDir() + "sticky-XXXXXX";
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    ASSERT_EQ(chmod(folder.c_str(), 01777), 0);
    const std::string path = folder + "/run.trace";
    {
        std::ofstream theirs(path);
        theirs << "theirs\n";
    }
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);  // writable by all: access(W_OK) passes

    std::string notice;
    EXPECT_TRUE(trace::PrepareRecording(path, "1 0", notice)) << notice;  // root may replace it
    char told[trace::NoticeBytes];
    trace::FinishRecording(told, sizeof told);
    {
        std::ofstream theirs(path);
        theirs << "theirs\n";
    }

    int pipes[2];
    ASSERT_EQ(pipe(pipes), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipes[0]);
        std::string said;
        if (setgroups(0, nullptr) != 0 || setgid(Nobody) != 0 || setuid(Nobody) != 0)
            said = "cannot become another user";
        else if (trace::PrepareRecording(path, "1 0", said))
            said = "accepted";
        if (write(pipes[1], said.data(), said.size()) < 0)
            _exit(2);
        _exit(0);
    }
    close(pipes[1]);
    std::string said;
    char bytes[512];
    for (ssize_t n; (n = read(pipes[0], bytes, sizeof bytes)) > 0;)
        said.append(bytes, static_cast<size_t>(n));
    close(pipes[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(said, "cannot write the trace " + path +
                        ": it belongs to another user in a folder where only a file's owner may "
                        "replace it (sticky, mode 1777)\n");
    std::ifstream theirs(path);
    std::string text;
    std::getline(theirs, text);
    EXPECT_EQ(text, "theirs");
    std::remove(path.c_str());
    rmdir(folder.c_str());
}

// On the terminal PC a key's handler can interrupt a record of the main flow after it has taken
// its place but before it has read the time: the key's event then stands after it with an earlier
// time. The log is read as it is, and the timeline puts every event in order of time.
TEST(TraceTimeline, EventsRecordedOutOfTimeOrder) {
    // Each event line gives the microseconds, the tick, the kind and three numbers. The key's code
    // is in decimal, so 60 is 0x3C, F2. Its time, 150, is earlier than the 160 of the line before
    // it.
    const std::string text =
        "tasklab trace 1\narguments 1 0\nseed -\nlost 0\n"
        "100 5 slice-start 1 0 2\n"
        "160 5 buffer 0 0 3\n"
        "150 5 key 60 1 2\n"  // F2, recorded in the middle of the buffer's record
        "170 5 slice-end 1 3 2\n"
        "200 6 run-end 0 0 0\n";
    std::istringstream in(text);
    trace::Run run;
    std::string error;
    ASSERT_TRUE(trace::ReadLog(in, run, error)) << error;
    const Timeline t = trace::BuildTimeline(run);
    ASSERT_EQ(t.keys.size(), 1u);
    EXPECT_EQ(t.keys[0].at, 150u);
    EXPECT_EQ(trace::KeyLabel(t.keys[0]), "F2: output stopped");
    ASSERT_EQ(t.slices.size(), 1u);
    // The slice ends at 170, after the key in time, and the 3 in its slice-end line reads as
    // Stopped.
    EXPECT_EQ(t.slices[0].ending, Ending::Stopped);
    EXPECT_EQ(t.fill.back().count, 3);
}

// A slice whose start the ring lost is left out; one still open when the run ended is cut there.
TEST(TraceTimeline, SlicesAtTheEdgesOfTheRing) {
    trace::Run run;
    run.lost = 100;
    // Takes the fields in the order a log line gives them, so the list below reads like a log.
    const auto event = [](uint64_t micros, uint32_t tick, TraceKind kind, uint8_t who, uint8_t how,
                          int32_t value) {
        return TraceEvent{micros, tick, kind, who, how, value};
    };
    run.events = {
        event(1000, 10, TraceKind::SliceEnd, 1, 0, 2),
        event(1000, 10, TraceKind::SliceStart, 0, 0, 3),
        event(2000, 12, TraceKind::SliceEnd, 0, 1, 3),
        event(2000, 12, TraceKind::SliceStart, 1, 0, 1),
        event(3000, 1, TraceKind::RunEnd, 0, 0, 0),  // past midnight: 1,573,040 ticks a day
    };
    const Timeline t = trace::BuildTimeline(run);
    ASSERT_EQ(t.slices.size(), 2u);
    // The first SliceEnd has no start and yields no slice, so index 0 is the slice begun at 1000.
    // It was given 3 ticks but ran 12 - 10 = 2 before the full buffer ended it.
    EXPECT_EQ(t.slices[0].ending, Ending::BufferFull);
    EXPECT_EQ(t.slices[0].ticksRun, 2);
    EXPECT_EQ(t.slices[1].ending, Ending::Cut);
    // From tick 12 to midnight and one tick beyond: 1,573,040 - 12 + 1 = 1,573,029. A plain
    // difference of the two tick counts would be negative.
    EXPECT_EQ(t.slices[1].ticksRun, static_cast<int32_t>(TicksPerDay - 12 + 1));
    // The timeline begins at the first event kept, even though that event belongs to a slice left
    // out.
    EXPECT_EQ(t.begin, 1000u);
}

// The files name the PC the run was recorded on: the page's downloads say the browser PC, in
// either language, where a run with no seed would otherwise be the terminal PC's.
TEST(TraceTimeline, TheFilesNameTheBrowserPc) {
    trace::Run run;
    run.arguments = "1 0";
    run.events = {TraceEvent{1000, 10, TraceKind::SliceStart, 0, 0, 2},
                  TraceEvent{2000, 11, TraceKind::RunEnd, 0, 0, 0}};
    Timeline t = trace::BuildTimeline(run);
    // Joins all three outputs into one text, so one search covers them all. It holds t by
    // reference and therefore sees browserPc set after the first call.
    const auto written = [&t](trace::Language language) {
        std::ostringstream json, svg, summary;
        trace::WriteTraceJson(t, json, language);
        trace::WriteTimelineSvg(t, svg, language);
        trace::WriteSummary(t, summary, language);
        return json.str() + svg.str() + summary.str();
    };
    EXPECT_NE(written(trace::Language::English).find("terminal PC"), std::string::npos);
    t.browserPc = true;
    const std::string english = written(trace::Language::English);
    const std::string russian = written(trace::Language::Russian);
    // Searching the joined text for the absent name proves that none of the three files still uses
    // it.
    EXPECT_EQ(english.find("terminal PC"), std::string::npos);
    EXPECT_NE(english.find("\"tasklab 1 0 (browser PC)\""), std::string::npos);
    EXPECT_NE(english.find("recorded on the browser PC"), std::string::npos);
    EXPECT_NE(english.find("tasklab 1 0, browser PC"), std::string::npos);
    EXPECT_NE(russian.find("\"tasklab 1 0 (ПК в браузере)\""), std::string::npos);
    EXPECT_NE(russian.find("записано на ПК в браузере"), std::string::npos);
}

TEST(KeyScript, PressesAndWhatIsWrongWithThem) {
    std::vector<trace::ScriptKey> keys;
    std::string error;
    ASSERT_TRUE(
        trace::ParseKeyScript("5s:F2 12.5s:F2  20s:2 20s:2 0.000001s:Esc 3s:0 3s:7", keys, error));
    // Two spaces in a row separate presses like one, and the keys stay in the script's order, not
    // that of time: Esc at one microsecond remains fifth.
    ASSERT_EQ(keys.size(), 7u);
    EXPECT_EQ(keys[0].micros, 5'000'000u);
    EXPECT_EQ(keys[0].scanCode, 0x3C);
    EXPECT_EQ(keys[1].micros, 12'500'000u);
    EXPECT_EQ(keys[2].scanCode, 0x03);
    EXPECT_EQ(keys[4].micros, 1u);
    EXPECT_EQ(keys[4].scanCode, 0x01);
    EXPECT_EQ(keys[5].scanCode, 0x0B);
    EXPECT_EQ(keys[6].scanCode, 0x08);
    // keys still holds the seven presses from before, so an empty script must clear the list and
    // not merely add nothing.
    ASSERT_TRUE(trace::ParseKeyScript("", keys, error));
    EXPECT_TRUE(keys.empty());

    // Each entry breaks one rule of the form: a missing unit, time or key, a point with no digits
    // after it, a sign, a seventh decimal, an exponent, a key just past the range, a small letter.
    // The last shows that a good press does not excuse a bad one after it.
    for (const char* bad : {"5:F2", "5s", "s:F2", "5.s:F2", "-1s:F2", "1.0000001s:F2", "5s:F6",
                            "5s:8", "5s:f2", "5s:", "1e3s:F1", "5s:F2 6s"}) {
        EXPECT_FALSE(trace::ParseKeyScript(bad, keys, error)) << bad;
        EXPECT_NE(error.find("key script: \""), std::string::npos) << error;
    }
    EXPECT_FALSE(trace::ParseKeyScript("5s:F2 6s:Enter", keys, error));
    // The message quotes only the press at fault, not the good one before it.
    EXPECT_EQ(error, "key script: \"6s:Enter\" names no key (Esc, F1 to F5, 0 to 7)");
}

}  // namespace
