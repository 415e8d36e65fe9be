// The lab's figures of a run, from its timeline: primes printed a second, each thread's use of the
// ticks it was given, the slices by how they ended, the buffer's mean fill and a prime's wait in
// the buffer; and the conditions in words. summary.txt and trace.json carry them for a run under
// the lab's conditions, and the page's lab shows the same figures as it runs.

#include <algorithm>
#include <cstdio>
#include <string>

#include "tools/trace/trace_run.h"

namespace trace {

namespace {

constexpr double MicrosPerMilli = 1000;

uint64_t Ticks(int32_t ticks) {
    return ticks > 0 ? static_cast<uint64_t>(ticks) : 0;
}

}  // namespace

// A slice's ticks: those it ran go to working, waiting or stopped by how it ended; a slice given
// up also gave back the ticks it was given and did not run. A slice given no time still counts
// among the slices. The printed primes are those the run printed, the drain's too; a prime's wait
// pairs its print with its store by the prime itself (both come in ascending order), so that a run
// whose oldest events were lost pairs only what it has.
Figures FiguresOf(const Timeline& t) {
    Figures f;
    f.seconds = static_cast<double>(t.end - t.begin) / 1e6;
    f.printed = t.printed.size();
    f.primesPerSecond = f.seconds > 0 ? static_cast<double>(f.printed) / f.seconds : 0;
    for (const Slice& s : t.slices) {
        TickUse& use = f.use[static_cast<int>(s.thread)];
        const uint64_t ran = Ticks(s.ticksRun);
        ++f.slices;
        ++f.endings[static_cast<int>(s.ending)];
        switch (s.ending) {
            case Ending::RanOut:
            case Ending::Cut:
                (s.waited ? use.waited : use.working) += ran;
                f.waited += s.waited ? 1 : 0;
                break;
            case Ending::BufferFull:
            case Ending::BufferEmpty:
            case Ending::SearchEnd:
                use.working += ran;
                use.givenUp += Ticks(s.ticksGivenAtEnd - s.ticksRun);
                break;
            case Ending::Stopped:
                use.stopped += ran;
                break;
        }
    }
    for (const TickUse& use : f.use)
        f.ticksUsed += use.working + use.waited + use.givenUp + use.stopped;

    double weighted = 0;
    for (size_t i = 0; i < t.fill.size(); ++i) {
        const uint64_t until = i + 1 < t.fill.size() ? t.fill[i + 1].at : t.end;
        weighted +=
            static_cast<double>(t.fill[i].count) * static_cast<double>(until - t.fill[i].at);
    }
    const double span = t.fill.empty() ? 0 : static_cast<double>(t.end - t.fill.front().at);
    f.meanFill = span > 0 ? weighted / span : 0;

    double waitSum = 0;
    size_t j = 0;
    for (const PrimeMove& out : t.printed) {
        while (j < t.stored.size() && t.stored[j].prime < out.prime)
            ++j;
        if (j == t.stored.size() || t.stored[j].prime != out.prime)
            continue;
        const double wait = static_cast<double>(out.at - t.stored[j].at) / MicrosPerMilli;
        waitSum += wait;
        f.longestWaitMillis = std::max(f.longestWaitMillis, wait);
        ++f.waits;
    }
    f.meanWaitMillis = f.waits > 0 ? waitSum / static_cast<double>(f.waits) : 0;
    return f;
}

double Share(const Figures& f, uint64_t ticks) {
    return f.ticksUsed == 0 ? 0
                            : 100.0 * static_cast<double>(ticks) / static_cast<double>(f.ticksUsed);
}

const char* PolicyName(SlicePolicy policy) {
    return policy == SlicePolicy::RoundRobin ? "round-robin" : "random";
}

std::string ConditionsText(const RunConditions& c, Language language) {
    const bool ru = language == Language::Russian;
    const std::string slices =
        std::to_string(c.minSliceBase) + "-" + std::to_string(c.maxSliceBase);
    if (ru) {
        return "буфер " + std::to_string(c.bufferSize) + ", кванты " + slices + " такта, " +
               (c.policy == SlicePolicy::RoundRobin ? "по очереди" : "случайно") +
               (c.yield ? ", уступать: да" : ", уступать: нет");
    }
    return "buffer " + std::to_string(c.bufferSize) + ", slices " + slices + " ticks, " +
           PolicyName(c.policy) + (c.yield ? ", yield on" : ", yield off");
}

}  // namespace trace
