#include "tools/trace/trace_run.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <istream>
#include <ostream>
#include <sstream>

namespace trace {

namespace {

constexpr const char* LogMagic = "tasklab trace 1";

struct KindName {
    TraceKind kind;
    const char* name;
};
constexpr KindName KindNames[] = {
    {TraceKind::SliceStart, "slice-start"}, {TraceKind::SliceEnd, "slice-end"},
    {TraceKind::BufferCount, "buffer"},     {TraceKind::PrimeStored, "stored"},
    {TraceKind::PrimePrinted, "printed"},   {TraceKind::Key, "key"},
    {TraceKind::PageClear, "page-clear"},   {TraceKind::RunEnd, "run-end"},
};

const char* KindText(TraceKind kind) {
    for (const KindName& k : KindNames) {
        if (k.kind == kind)
            return k.name;
    }
    return "?";
}

bool KindFromText(const std::string& text, TraceKind& kind) {
    for (const KindName& k : KindNames) {
        if (text == k.name) {
            kind = k.kind;
            return true;
        }
    }
    return false;
}

// What each key the handler acts on changes, and how its value reads.
enum class KeyValue : uint8_t {
    None,    // Esc
    Thread,  // a ThreadState: started or stopped
    Switch,  // 1 on, 0 off
    Number,  // ticks, a speed, a delay
};
struct KeyWords {
    uint8_t scanCode;
    const char* words;
    KeyValue value;
};
constexpr KeyWords KeyTable[] = {
    {0x01, "Esc end", KeyValue::None},           {0x3B, "F1 search", KeyValue::Thread},
    {0x3C, "F2 output", KeyValue::Thread},       {0x3D, "F3 line", KeyValue::Switch},
    {0x3E, "F4 clock", KeyValue::Switch},        {0x3F, "F5 symbol", KeyValue::Switch},
    {0x0B, "0 output +", KeyValue::Number},      {0x02, "1 output +", KeyValue::Number},
    {0x03, "2 search +", KeyValue::Number},      {0x04, "3 search +", KeyValue::Number},
    {0x05, "4 line speed ", KeyValue::Number},   {0x06, "5 line speed ", KeyValue::Number},
    {0x07, "6 symbol delay ", KeyValue::Number}, {0x08, "7 symbol delay ", KeyValue::Number},
};
constexpr int32_t StoppedState = 2;  // ThreadState::Stopped

// What a key the handler acted on did, in words; value is what the key left in force.
std::string KeyLabel(uint8_t code, bool changed, int32_t value) {
    for (const KeyWords& k : KeyTable) {
        if (k.scanCode != code)
            continue;
        switch (k.value) {
            case KeyValue::None:
                return k.words;
            case KeyValue::Thread:
                return std::string(k.words) + (value == StoppedState ? " stopped" : " started");
            case KeyValue::Switch:
                return std::string(k.words) + (value != 0 ? " on" : " off");
            case KeyValue::Number:
                return k.words + std::to_string(value) + (changed ? "" : " (no change)");
        }
    }
    return "key " + std::to_string(code);
}

}  // namespace

uint8_t ScanCodeNamed(const std::string& name) {
    for (const KeyWords& k : KeyTable) {
        const std::string words = k.words;
        if (words.substr(0, words.find(' ')) == name)
            return k.scanCode;
    }
    return 0;
}

const char* EndingName(Ending ending) {
    switch (ending) {
        case Ending::RanOut:
            return "ran out";
        case Ending::BufferFull:
            return "gave up: buffer full";
        case Ending::BufferEmpty:
            return "gave up: buffer empty";
        case Ending::Stopped:
            return "stopped";
        case Ending::SearchEnd:
            return "gave up: search at its end";
        case Ending::Cut:
            break;
    }
    return "cut by the end of the run";
}

const char* ThreadName(TraceThread thread) {
    return thread == TraceThread::Search ? "search thread" : "output thread";
}

uint32_t TicksBetween(uint32_t from, uint32_t to) {
    return to >= from ? to - from : TicksPerDay - from + to;
}

// ---- The log ----

void WriteLog(const Run& run, std::ostream& out) {
    out << LogMagic << '\n';
    out << "arguments " << run.arguments << '\n';
    out << "seed " << (run.seed.empty() ? "-" : run.seed) << '\n';
    out << "lost " << run.lost << '\n';
    out << "# microseconds tick kind who how value\n";
    for (const TraceEvent& e : run.events) {
        out << e.micros << ' ' << e.tick << ' ' << KindText(e.kind) << ' ' << int{e.who} << ' '
            << int{e.how} << ' ' << e.value << '\n';
    }
}

bool ReadLog(std::istream& in, Run& run, std::string& error) {
    run = Run{};
    std::string line;
    int number = 0;
    const auto fail = [&](const std::string& what) {
        error = "line " + std::to_string(number) + ": " + what;
        return false;
    };
    const auto header = [&](const char* key, std::string& value) {
        ++number;
        if (!std::getline(in, line) || line.rfind(std::string(key) + " ", 0) != 0)
            return fail(std::string("expected \"") + key + " ...\"");
        value = line.substr(std::string(key).size() + 1);
        return true;
    };
    ++number;
    if (!std::getline(in, line) || line != LogMagic)
        return fail(std::string("not a tasklab trace (expected \"") + LogMagic + "\")");
    std::string lost;
    if (!header("arguments", run.arguments) || !header("seed", run.seed) || !header("lost", lost))
        return false;
    if (run.seed == "-")
        run.seed.clear();
    try {
        run.lost = std::stoull(lost);
    } catch (...) {
        return fail("lost is not a number");
    }
    bool ended = false;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty() || line[0] == '#')
            continue;
        if (ended)
            return fail("an event after run-end");
        std::istringstream fields(line);
        uint64_t micros = 0;
        uint32_t tick = 0;
        std::string kind;
        int who = 0, how = 0;
        int32_t value = 0;
        std::string rest;
        TraceEvent e{};
        if (!(fields >> micros >> tick >> kind >> who >> how >> value) || (fields >> rest) ||
            !KindFromText(kind, e.kind) || who < 0 || who > 255 || how < 0 || how > 255 ||
            tick >= TicksPerDay) {
            return fail("not an event: \"" + line + "\"");
        }
        e.micros = micros;
        e.tick = tick;
        e.who = static_cast<uint8_t>(who);
        e.how = static_cast<uint8_t>(how);
        e.value = value;
        run.events.push_back(e);
        ended = e.kind == TraceKind::RunEnd;
    }
    if (!ended)
        return fail("the log ends without run-end (cut short?)");
    return true;
}

std::string SaveRing(const std::string& path, const std::string& arguments) {
    StopTrace();
    Run run;
    run.arguments = arguments;
    run.lost = TraceLost();
    for (uint32_t i = 0; i < TraceKept(); ++i)
        run.events.push_back(TraceEventAt(i));
    std::string notice;
    errno = 0;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (file)
        WriteLog(run, file);
    file.close();
    if (!file) {
        notice += "cannot write the trace " + path + ": " +
                  (errno != 0 ? std::strerror(errno) : "write failed") + "\n";
    }
    if (run.lost > 0) {
        notice += "the trace's ring overflowed: the first " + std::to_string(run.lost) +
                  " events were lost, the last " + std::to_string(TraceKept()) + " are in " + path +
                  "\n";
    }
    return notice;
}

// ---- The timeline ----

Timeline BuildTimeline(const Run& recorded) {
    // A handler that interrupts a record between its place and its time (or the other way round)
    // leaves the two a few microseconds out of order. Each flow's own events are in order, so a
    // stable sort by time puts every event where it belongs and keeps the rest as recorded.
    Run run = recorded;
    std::stable_sort(run.events.begin(), run.events.end(),
                     [](const TraceEvent& a, const TraceEvent& b) { return a.micros < b.micros; });
    Timeline t;
    t.arguments = run.arguments;
    t.seed = run.seed;
    t.lost = run.lost;
    if (run.events.empty())
        return t;
    const TraceEvent& first = run.events.front();
    const TraceEvent& last = run.events.back();
    t.begin = run.lost == 0 ? 0 : first.micros;
    t.end = last.micros;
    // The count at power on is the first event's less the ticks since, on the tick's own period.
    const auto ticksBefore =
        static_cast<uint32_t>(static_cast<double>(first.micros - t.begin) / MicrosPerTick);
    t.ticks = TicksBetween(first.tick, last.tick) + ticksBefore;
    if (run.lost == 0)
        t.fill.push_back({t.begin, 0});

    struct Open {
        bool open = false;
        TraceEvent start{};
    } open[2];
    const auto close = [&](int thread, const TraceEvent& at, Ending ending) {
        const TraceEvent& s = open[thread].start;
        t.slices.push_back(Slice{static_cast<TraceThread>(thread), s.micros, at.micros, s.value,
                                 static_cast<int32_t>(TicksBetween(s.tick, at.tick)), ending,
                                 s.tick, at.tick});
        open[thread].open = false;
    };
    for (const TraceEvent& e : run.events) {
        const int thread = e.who == 0 ? 0 : 1;
        switch (e.kind) {
            case TraceKind::SliceStart:
                // A slice always ends before the next begins; a start after a start is a slice
                // whose end was never recorded, closed here.
                for (int other = 0; other < 2; ++other) {
                    if (open[other].open)
                        close(other, e, Ending::Cut);
                }
                open[thread] = {true, e};
                break;
            case TraceKind::SliceEnd:
                if (open[thread].open) {
                    const Ending ending = e.how < static_cast<uint8_t>(Ending::Cut)
                                              ? static_cast<Ending>(e.how)
                                              : Ending::Cut;
                    close(thread, e, ending);
                }
                break;
            case TraceKind::BufferCount:
                t.fill.push_back({e.micros, static_cast<int>(e.value)});
                break;
            case TraceKind::PrimeStored:
                ++t.stored;
                break;
            case TraceKind::PrimePrinted:
                ++t.printed;
                break;
            case TraceKind::Key:
                t.keys.push_back({e.micros, KeyLabel(e.who, e.how != 0, e.value)});
                break;
            case TraceKind::PageClear:
                t.pageClears.push_back(e.micros);
                break;
            case TraceKind::RunEnd:
                for (int other = 0; other < 2; ++other) {
                    if (open[other].open)
                        close(other, e, Ending::Cut);
                }
                break;
        }
    }
    if (t.fill.empty())
        t.fill.push_back({t.begin, 0});
    return t;
}

}  // namespace trace
