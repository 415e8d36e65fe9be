// summary.txt: a short table of the run, a column for each thread.

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>

#include "tools/trace/trace_run.h"

namespace trace {

namespace {

struct ThreadFigures {
    uint64_t slices = 0;
    uint64_t micros = 0;
    uint64_t given = 0, run = 0;  // ticks
    uint64_t endings[EndingCount] = {};
};

std::string Format(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// One row: the name, then the two columns right-aligned.
void Row(std::ostream& out, const std::string& name, const std::string& search,
         const std::string& output) {
    char text[160];
    std::snprintf(text, sizeof text, "%-34s %14s %14s\n", name.c_str(), search.c_str(),
                  output.c_str());
    out << text;
}

std::string Mean(uint64_t sum, uint64_t count) {
    return count == 0 ? "-" : Format("%.2f", static_cast<double>(sum) / static_cast<double>(count));
}

}  // namespace

void WriteSummary(const Timeline& t, std::ostream& out) {
    ThreadFigures figures[2];
    uint64_t sliceMicros = 0;
    for (const Slice& s : t.slices) {
        ThreadFigures& f = figures[static_cast<int>(s.thread)];
        ++f.slices;
        f.micros += s.end - s.start;
        f.given += static_cast<uint64_t>(s.ticksGiven);
        f.run += static_cast<uint64_t>(s.ticksRun);
        ++f.endings[static_cast<int>(s.ending)];
        sliceMicros += s.end - s.start;
    }
    const double seconds = static_cast<double>(t.end - t.begin) / 1e6;
    out << "tasklab " << t.arguments << ", "
        << (t.seed.empty() ? std::string("terminal PC") : "virtual PC, seed " + t.seed) << ", "
        << Format("%.1f", seconds) << " s, " << t.ticks << " ticks";
    if (t.lost > 0)
        out << ", the first " << t.lost << " events lost";
    out << "\n\n";

    Row(out, "", ThreadName(TraceThread::Search), ThreadName(TraceThread::Output));
    const auto share = [sliceMicros](const ThreadFigures& f) {
        return sliceMicros == 0 ? std::string("-")
                                : Format("%.1f %%", 100.0 * static_cast<double>(f.micros) /
                                                        static_cast<double>(sliceMicros));
    };
    Row(out, "share of the processor", share(figures[0]), share(figures[1]));
    Row(out, "slices", std::to_string(figures[0].slices), std::to_string(figures[1].slices));
    Row(out, "mean ticks given", Mean(figures[0].given, figures[0].slices),
        Mean(figures[1].given, figures[1].slices));
    Row(out, "mean ticks run", Mean(figures[0].run, figures[0].slices),
        Mean(figures[1].run, figures[1].slices));
    for (int e = 0; e < EndingCount; ++e) {
        const auto ending = static_cast<Ending>(e);
        const bool searchOnly = ending == Ending::BufferFull || ending == Ending::SearchEnd;
        const bool outputOnly = ending == Ending::BufferEmpty;
        Row(out, std::string("ended: ") + EndingName(ending),
            outputOnly ? "-" : std::to_string(figures[0].endings[e]),
            searchOnly ? "-" : std::to_string(figures[1].endings[e]));
    }
    Row(out, "primes stored", std::to_string(t.stored), "-");
    Row(out, "primes printed", "-", std::to_string(t.printed));

    // The fill over time: each count weighted by how long it stood.
    double weighted = 0;
    int most = 0;
    for (size_t i = 0; i < t.fill.size(); ++i) {
        const uint64_t until = i + 1 < t.fill.size() ? t.fill[i + 1].at : t.end;
        weighted +=
            static_cast<double>(t.fill[i].count) * static_cast<double>(until - t.fill[i].at);
        most = std::max(most, t.fill[i].count);
    }
    const double span = static_cast<double>(t.end - t.fill.front().at);
    out << "\nbuffer fill: mean " << (span > 0 ? Format("%.2f", weighted / span) : "-") << ", max "
        << most << " of " << BufferCapacity << "\n";
    out << "page clears: " << t.pageClears.size() << "\n";
    out << "keys acted on: " << t.keys.size() << "\n";
    for (const KeyMark& k : t.keys)
        out << "  " << Format("%8.3f s  ", static_cast<double>(k.at) / 1e6) << k.label << "\n";
}

}  // namespace trace
