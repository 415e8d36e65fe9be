// summary.txt: a short table of the run, a column for each thread.

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>

#include "tools/trace/trace_run.h"

namespace trace {

namespace {

// Running sums over one thread's slices. They stay sums until a row is written, when Mean divides
// them by slices; endings is indexed by the Ending value.
struct ThreadFigures {
    uint64_t slices = 0;
    uint64_t micros = 0;
    uint64_t given = 0, givenAtEnd = 0, run = 0;  // ticks
    uint64_t endings[EndingCount] = {};
};

// The format must take exactly one double. The text is cut at 63 characters, and a percent sign is
// written %%: "%.1f %%" with 12.5 gives "12.5 %".
std::string Format(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Spaces to make a text `width` characters wide, counted as characters (Russian takes two bytes
// a letter), before it when right is true.
std::string Padded(const std::string& text, size_t width, bool right) {
    // The test before the subtraction keeps the unsigned difference from wrapping when the text is
    // wider than the column; such a text is written whole with no spaces. "кванты" is 12 bytes but
    // 6 characters, so at width 34 it gets 28 spaces.
    const size_t n = CharacterCount(text);
    const std::string pad(n < width ? width - n : 0, ' ');
    return right ? pad + text : text + pad;
}

// One row: the name, then the two columns right-aligned.
void Row(std::ostream& out, const std::string& name, const std::string& search,
         const std::string& output) {
    out << Padded(name, 34, false) << ' ' << Padded(search, 14, true) << ' '
        << Padded(output, 14, true) << '\n';
}

// A row of one figure for the whole run.
void One(std::ostream& out, const std::string& name, const std::string& figure) {
    // The widths match Row's, so the figure stands in the search thread's column though it belongs
    // to the whole run.
    out << Padded(name, 34, false) << ' ' << Padded(figure, 14, true) << '\n';
}

// A thread without slices gets "-" rather than a division by zero. The casts come before the
// division to keep the fraction: 7 ticks over 2 slices give "3.50".
std::string Mean(uint64_t sum, uint64_t count) {
    return count == 0 ? "-" : Format("%.2f", static_cast<double>(sum) / static_cast<double>(count));
}

// The lab's figures, after the rest.
void WriteLabFigures(const Timeline& t, std::ostream& out, Language language) {
    // Returns a std::string because the callers join its result with +, which two plain char
    // pointers do not allow.
    const auto say = [language](const char* english, const char* russian) {
        return std::string(In(language, {english, russian}));
    };
    const Figures f = FiguresOf(t);
    // The whole is the ticks of both threads together, so the four rows add up to about 100 %
    // across both columns, not down each one.
    const auto percent = [&f](uint64_t ticks) { return Format("%.1f %%", Share(f, ticks)); };
    out << "\n" << say("figures", "показатели") << "\n";
    One(out, say("primes printed a second", "простых напечатано в секунду"),
        Format("%.2f", f.primesPerSecond));
    Row(out, say("share of the ticks used", "доля использованных тактов"),
        ThreadName(TraceThread::Search, language), ThreadName(TraceThread::Output, language));
    Row(out, say("  working", "  работа"), percent(f.use[0].working), percent(f.use[1].working));
    Row(out, say("  waiting (yield off)", "  ожидание (не уступая)"), percent(f.use[0].waited),
        percent(f.use[1].waited));
    Row(out, say("  given up", "  отдано"), percent(f.use[0].givenUp), percent(f.use[1].givenUp));
    Row(out, say("  stopped", "  остановлен"), percent(f.use[0].stopped),
        percent(f.use[1].stopped));
    One(out, say("slices given", "квантов дано"), std::to_string(f.slices));
    for (int e = 0; e < EndingCount; ++e) {
        const auto ending = static_cast<Ending>(e);
        // The four endings named here keep their row even at zero; the search's end and a cut
        // slice get one only when they happened.
        if (ending != Ending::RanOut && ending != Ending::BufferFull &&
            ending != Ending::BufferEmpty && ending != Ending::Stopped && f.endings[e] == 0)
            continue;
        One(out, "  " + std::string(EndingName(ending, language)), std::to_string(f.endings[e]));
        // A slice waited out has the ending RanOut as well, so this row is a part of the one above
        // and must not be added to it.
        if (ending == Ending::RanOut) {
            One(out, say("    of them waited out", "    из них в ожидании"),
                std::to_string(f.waited));
        }
    }
    One(out, say("buffer mean fill", "заполнение буфера в среднем"),
        Format("%.2f", f.meanFill) + say(" of ", " из ") + std::to_string(t.conditions.bufferSize));
    // With no prime both stored and printed in the run there is no wait to average: "-" tells that
    // from a real wait of 0.0 ms.
    One(out, say("a prime's wait in the buffer, mean", "ожидание простого в буфере, среднее"),
        f.waits == 0 ? "-" : Format("%.1f", f.meanWaitMillis) + say(" ms", " мс"));
    One(out, say("  longest", "  наибольшее"),
        f.waits == 0 ? "-" : Format("%.1f", f.longestWaitMillis) + say(" ms", " мс"));
}

}  // namespace

void WriteSummary(const Timeline& t, std::ostream& out, Language language) {
    const auto say = [language](const char* english, const char* russian) {
        return std::string(In(language, {english, russian}));
    };
    ThreadFigures figures[2];
    // Slice time of both threads, the whole for the processor shares. Gaps between slices and the
    // drain are not in it.
    uint64_t sliceMicros = 0;
    for (const Slice& s : t.slices) {
        ThreadFigures& f = figures[static_cast<int>(s.thread)];
        ++f.slices;
        f.micros += s.end - s.start;
        f.given += static_cast<uint64_t>(s.ticksGivenAtStart);
        // For a cut slice BuildTimeline repeats the starting length here, so it adds the same to
        // both sums.
        f.givenAtEnd += static_cast<uint64_t>(s.ticksGivenAtEnd);
        f.run += static_cast<uint64_t>(s.ticksRun);
        // Counts the recorded ending, not DrawnEnding: a slice waited out goes under RanOut.
        ++f.endings[static_cast<int>(s.ending)];
        sliceMicros += s.end - s.start;
    }
    // When events were lost, begin is the first event kept, so this is the length of the recorded
    // part only.
    const double seconds = static_cast<double>(t.end - t.begin) / 1e6;
    // The browser PC is tested before the seed because its seed is empty too, and it would
    // otherwise be named the terminal PC.
    out << "tasklab " << t.arguments << ", "
        << (t.browserPc      ? say("browser PC", "ПК в браузере")
            : t.seed.empty() ? say("terminal PC", "терминальный ПК")
                             : say("virtual PC, seed ", "виртуальный ПК, зерно ") + t.seed)
        << ", " << Format("%.1f", seconds) << say(" s, ", " с, ") << t.ticks
        << say(" ticks", " тактов");
    if (t.lost > 0)
        out << say(", the first ", ", первые ") << t.lost
            << say(" events lost", " событий потеряны");
    out << "\n";
    if (t.lab)
        out << say("conditions: ", "условия: ") << ConditionsText(t.conditions, language) << "\n";
    out << "\n";

    Row(out, "", ThreadName(TraceThread::Search, language),
        ThreadName(TraceThread::Output, language));
    // Shares of slice time, not of the run: 3 s of search and 1 s of output give 75.0 % and 25.0 %
    // even in a run of 6 s.
    const auto share = [sliceMicros](const ThreadFigures& f) {
        return sliceMicros == 0 ? std::string("-")
                                : Format("%.1f %%", 100.0 * static_cast<double>(f.micros) /
                                                        static_cast<double>(sliceMicros));
    };
    Row(out, say("share of the processor", "доля процессора"), share(figures[0]),
        share(figures[1]));
    Row(out, say("slices", "кванты"), std::to_string(figures[0].slices),
        std::to_string(figures[1].slices));
    Row(out, say("mean ticks given at start", "тактов дано в начале, в среднем"),
        Mean(figures[0].given, figures[0].slices), Mean(figures[1].given, figures[1].slices));
    Row(out, say("mean ticks given at end", "тактов дано к концу, в среднем"),
        Mean(figures[0].givenAtEnd, figures[0].slices),
        Mean(figures[1].givenAtEnd, figures[1].slices));
    Row(out, say("mean ticks run", "тактов отработано, в среднем"),
        Mean(figures[0].run, figures[0].slices), Mean(figures[1].run, figures[1].slices));
    for (int e = 0; e < EndingCount; ++e) {
        const auto ending = static_cast<Ending>(e);
        // A dash marks an ending that the other thread alone can have, while 0 means it could have
        // happened and did not.
        const bool searchOnly = ending == Ending::BufferFull || ending == Ending::SearchEnd;
        const bool outputOnly = ending == Ending::BufferEmpty;
        Row(out, say("ended: ", "конец: ") + EndingName(ending, language),
            outputOnly ? "-" : std::to_string(figures[0].endings[e]),
            searchOnly ? "-" : std::to_string(figures[1].endings[e]));
    }
    Row(out, say("primes stored", "простых сохранено"), std::to_string(t.stored.size()), "-");
    // Includes the primes printed in the drain, which belong to no slice.
    Row(out, say("primes printed", "простых напечатано"), "-", std::to_string(t.printed.size()));

    // The fill over time: each count weighted by how long it stood.
    double weighted = 0;
    int most = 0;
    for (size_t i = 0; i < t.fill.size(); ++i) {
        // A count stands until the next step, the last one until the end of the run. Counts 0 at 0
        // s, 2 at 1 s and 1 at 3 s, with the end at 4 s, weigh 0 + 4 + 1 = 5 over 4 s: mean 1.25,
        // max 2.
        const uint64_t until = i + 1 < t.fill.size() ? t.fill[i + 1].at : t.end;
        weighted +=
            static_cast<double>(t.fill[i].count) * static_cast<double>(until - t.fill[i].at);
        // Not weighted: a count that stood for no time at all still raises the maximum.
        most = std::max(most, t.fill[i].count);
    }
    const double span = static_cast<double>(t.end - t.fill.front().at);
    out << "\n"
        << say("buffer fill: mean ", "заполнение буфера: в среднем ")
        << (span > 0 ? Format("%.2f", weighted / span) : "-") << say(", max ", ", наибольшее ")
        << most << say(" of ", " из ") << t.conditions.bufferSize << "\n";
    out << say("page clears: ", "очисток окна: ") << t.pageClears.size() << "\n";
    if (t.drained) {
        // Both times are counted from power on, like the keys' below, and not from the first event
        // kept.
        out << say("drain after Esc: from ", "вывод остатка после Esc: с ")
            << Format("%.3f", static_cast<double>(t.drainBegin) / 1e6) << say(" s to ", " по ")
            << Format("%.3f", static_cast<double>(t.drainEnd) / 1e6) << say(" s, ", " с, ")
            << t.drainPrinted
            << say(" primes printed with no slices", " простых напечатано без квантов") << "\n";
    }
    out << say("keys acted on: ", "клавиш принято: ") << t.keys.size() << "\n";
    for (const KeyMark& k : t.keys) {
        // Eight characters keep the times aligned up to 9999.999 s.
        out << "  " << Format("%8.3f", static_cast<double>(k.at) / 1e6) << say(" s  ", " с  ")
            << KeyLabel(k, language) << "\n";
    }
    if (t.lab)
        WriteLabFigures(t, out, language);
}

}  // namespace trace
