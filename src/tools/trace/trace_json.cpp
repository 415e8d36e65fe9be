// trace.json in the Trace Event Format, which the Perfetto UI and chrome://tracing open: one
// process; a track for each thread, the search thread's first, with its slices as complete events,
// the slices given up at once (which last no time) as instants with their reason, and each prime
// stored or printed as an instant with the prime and its slot; a track of instants for the keys; a
// track for the drain after Esc; a counter track for the buffer's count.

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "tools/trace/trace_run.h"

namespace trace {

namespace {

constexpr int Pid = 1;
// Tracks in this order in every viewer: the tids ascend as the sort indexes do.
constexpr int SearchTid = 1;
constexpr int OutputTid = 2;
constexpr int KeysTid = 3;
constexpr int DrainTid = 4;

int Tid(TraceThread thread) {
    return thread == TraceThread::Search ? SearchTid : OutputTid;
}

// A JSON string: quotes, backslashes and control characters escaped.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (const char byte : text) {
        const auto c = static_cast<unsigned char>(byte);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            static const char* const Hex = "0123456789abcdef";
            out += "\\u00";
            out += Hex[c >> 4];
            out += Hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Writes the events one a line, commas between them.
class EventList {
  public:
    explicit EventList(std::ostream& out) : out_(out) {}
    void Add(const std::string& event) {
        out_ << (first_ ? "\n" : ",\n") << event;
        first_ = false;
    }

  private:
    std::ostream& out_;
    bool first_ = true;
};

std::string Head(const std::string& name, const char* ph, uint64_t ts, int tid) {
    return "{\"name\":" + Quoted(name) + ",\"ph\":\"" + ph + "\",\"ts\":" + std::to_string(ts) +
           ",\"pid\":" + std::to_string(Pid) + ",\"tid\":" + std::to_string(tid);
}

std::string Metadata(const char* kind, int tid, const std::string& name, int sortIndex) {
    return Head(kind, "M", 0, tid) + ",\"args\":{\"name\":" + Quoted(name) + "}}" + ",\n" +
           Head(std::string(kind) == "process_name" ? "process_sort_index" : "thread_sort_index",
                "M", 0, tid) +
           ",\"args\":{\"sort_index\":" + std::to_string(sortIndex) + "}}";
}

std::string SliceArgs(const Slice& s) {
    return ",\"args\":{\"ticks given at start\":" + std::to_string(s.ticksGivenAtStart) +
           ",\"ticks given at end\":" + std::to_string(s.ticksGivenAtEnd) +
           ",\"ticks run\":" + std::to_string(s.ticksRun) + "}}";
}

void AddPrimes(EventList& events, const std::vector<PrimeMove>& moves, TraceThread thread,
               const Words& verb, Language language) {
    for (const PrimeMove& m : moves) {
        events.Add(Head(std::string(In(language, verb)) + " " + std::to_string(m.prime), "i", m.at,
                        Tid(thread)) +
                   ",\"cat\":\"prime\",\"s\":\"t\",\"args\":{\"prime\":" + std::to_string(m.prime) +
                   ",\"slot\":" + std::to_string(m.slot) + "}}");
    }
}

std::string Number(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string Count(const Figures& f, Ending ending) {
    return std::to_string(f.endings[static_cast<int>(ending)]);
}

}  // namespace

// The figures rounded as the summary prints them, the shares in percent of the ticks used.
std::string LabFields(const Timeline& t) {
    const RunConditions& c = t.conditions;
    const Figures f = FiguresOf(t);
    std::string m = "\"conditions\":{\"buffer\":" + std::to_string(c.bufferSize) +
                    ",\"slices\":\"" + std::to_string(c.minSliceBase) + "-" +
                    std::to_string(c.maxSliceBase) + "\",\"policy\":\"" + PolicyName(c.policy) +
                    "\",\"yield\":\"" + (c.yield ? "on" : "off") + "\"}";
    m += ",\"figures\":{\"seconds\":" + Number("%.3f", f.seconds) +
         ",\"primesPrinted\":" + std::to_string(f.printed) +
         ",\"primesPerSecond\":" + Number("%.2f", f.primesPerSecond) + ",\"share\":{";
    for (int thread = 0; thread < 2; ++thread) {
        const TickUse& u = f.use[thread];
        m += std::string(thread == 0 ? "\"search\":{" : ",\"output\":{") +
             "\"working\":" + Number("%.1f", Share(f, u.working)) +
             ",\"waiting\":" + Number("%.1f", Share(f, u.waited)) +
             ",\"givenUp\":" + Number("%.1f", Share(f, u.givenUp)) +
             ",\"stopped\":" + Number("%.1f", Share(f, u.stopped)) + "}";
    }
    m += "},\"slices\":" + std::to_string(f.slices) +
         ",\"endings\":{\"ranOut\":" + (Count(f, Ending::RanOut)) +
         ",\"waitedOut\":" + std::to_string(f.waited) +
         ",\"gaveUpFull\":" + (Count(f, Ending::BufferFull)) +
         ",\"gaveUpEmpty\":" + (Count(f, Ending::BufferEmpty)) +
         ",\"stopped\":" + (Count(f, Ending::Stopped)) +
         ",\"searchEnd\":" + (Count(f, Ending::SearchEnd)) + ",\"cut\":" + (Count(f, Ending::Cut)) +
         "}" + ",\"meanFill\":" + Number("%.2f", f.meanFill) +
         ",\"primeWaits\":" + std::to_string(f.waits) +
         ",\"meanWaitMs\":" + Number("%.1f", f.meanWaitMillis) +
         ",\"longestWaitMs\":" + Number("%.1f", f.longestWaitMillis) + "}";
    return m;
}

// Times are microseconds since power on, as recorded. A slice that lasted no time (the virtual PC
// charges none for computing, so a search slice that finds the buffer full ends where it began)
// is an instant on its thread's track: viewers draw zero-length slices at one time badly or not
// at all, and instants at one time in the order written.
void WriteTraceJson(const Timeline& t, std::ostream& out, Language language) {
    out << "{\"displayTimeUnit\":\"ms\",\"otherData\":{\"arguments\":" << Quoted(t.arguments)
        << ",\"seed\":" << Quoted(t.seed.empty() ? "-" : t.seed) << ",\"lostEvents\":" << t.lost
        << ",\"ticks\":" << t.ticks;
    if (t.lab)
        out << "," << LabFields(t);
    out << "},\"traceEvents\":[";
    EventList events(out);
    std::string process = "tasklab " + t.arguments;
    constexpr Words Terminal{" (terminal PC)", " (терминальный ПК)"};
    constexpr Words Virtual{" (virtual PC, seed ", " (виртуальный ПК, зерно "};
    constexpr Words Browser{" (browser PC)", " (ПК в браузере)"};
    process += t.browserPc      ? std::string(In(language, Browser))
               : t.seed.empty() ? std::string(In(language, Terminal))
                                : In(language, Virtual) + t.seed + ")";
    events.Add(Metadata("process_name", 0, process, 0));
    events.Add(Metadata("thread_name", SearchTid,
                        std::string(ThreadName(TraceThread::Search, language)) + " (Поток 1)",
                        SearchTid));
    events.Add(Metadata("thread_name", OutputTid,
                        std::string(ThreadName(TraceThread::Output, language)) + " (Поток 2)",
                        OutputTid));
    events.Add(Metadata("thread_name", KeysTid, In(language, {"keys", "клавиши"}), KeysTid));
    if (t.drained) {
        events.Add(
            Metadata("thread_name", DrainTid, In(language, {"drain", "вывод остатка"}), DrainTid));
    }
    for (const Slice& s : t.slices) {
        const std::string head =
            Head(SliceName(s, language), s.end > s.start ? "X" : "i", s.start, Tid(s.thread));
        if (s.end > s.start) {
            events.Add(head + ",\"cat\":\"slice\",\"dur\":" + std::to_string(s.end - s.start) +
                       SliceArgs(s));
        } else {
            events.Add(head + ",\"cat\":\"slice\",\"s\":\"t\"" + SliceArgs(s));
        }
    }
    AddPrimes(events, t.stored, TraceThread::Search, {"stored", "сохранено"}, language);
    AddPrimes(events, t.printed, TraceThread::Output, {"printed", "напечатано"}, language);
    if (t.drained) {
        const std::string head =
            Head(In(language, {"drain after Esc: the output thread prints what is left",
                               "после Esc: поток вывода печатает остаток"}),
                 t.drainEnd > t.drainBegin ? "X" : "i", t.drainBegin, DrainTid) +
            ",\"cat\":\"drain\"";
        const std::string args =
            ",\"args\":{\"primes printed\":" + std::to_string(t.drainPrinted) + "}}";
        events.Add(t.drainEnd > t.drainBegin
                       ? head + ",\"dur\":" + std::to_string(t.drainEnd - t.drainBegin) + args
                       : head + ",\"s\":\"t\"" + args);
    }
    for (const FillStep& f : t.fill) {
        events.Add(Head(In(language, {"buffer", "буфер"}), "C", f.at, 0) +
                   ",\"args\":{\"count\":" + std::to_string(f.count) + "}}");
    }
    for (const KeyMark& k : t.keys) {
        events.Add(Head(KeyLabel(k, language), "i", k.at, KeysTid) +
                   ",\"cat\":\"key\",\"s\":\"g\"}");
    }
    for (uint64_t at : t.pageClears) {
        events.Add(
            Head(In(language, {"page clear", "очистка окна"}), "i", at, Tid(TraceThread::Output)) +
            ",\"cat\":\"output\",\"s\":\"t\"}");
    }
    out << "\n]}\n";
}

}  // namespace trace
