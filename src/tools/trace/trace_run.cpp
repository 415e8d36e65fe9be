#include "tools/trace/trace_run.h"

#include <algorithm>

namespace trace {

namespace {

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
