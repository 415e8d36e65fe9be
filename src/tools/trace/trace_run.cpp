#include "tools/trace/trace_run.h"

#include <algorithm>

namespace trace {

namespace {

// What each key the handler acts on changes, and how its value reads.
enum class KeyValue : uint8_t {
    None,    // Esc
    Thread,  // a ThreadState: started or stopped
    Switch,  // 1 on, 0 off
    Ticks,   // a thread's extra ticks
    Number,  // a speed, a delay
};
struct KeyWords {
    uint8_t scanCode;
    const char* name;  // as the key script names it
    Words subject;     // what it acts on
    KeyValue value;
    int step;  // for a number: +1 or -1; at its bound it stays, and the trace says it did not
               // change
};
constexpr KeyWords KeyTable[] = {
    {0x01, "Esc", {"end", "конец"}, KeyValue::None, 0},
    {0x3B, "F1", {"search", "поиск"}, KeyValue::Thread, 0},
    {0x3C, "F2", {"output", "вывод"}, KeyValue::Thread, 0},
    {0x3D, "F3", {"line", "бегущая строка"}, KeyValue::Switch, 0},
    {0x3E, "F4", {"clock", "часы"}, KeyValue::Switch, 0},
    {0x3F, "F5", {"symbol", "символ"}, KeyValue::Switch, 0},
    {0x0B, "0", {"output", "вывод"}, KeyValue::Ticks, +1},
    {0x02, "1", {"output", "вывод"}, KeyValue::Ticks, -1},
    {0x03, "2", {"search", "поиск"}, KeyValue::Ticks, +1},
    {0x04, "3", {"search", "поиск"}, KeyValue::Ticks, -1},
    {0x05, "4", {"line speed", "скорость строки"}, KeyValue::Number, +1},
    {0x06, "5", {"line speed", "скорость строки"}, KeyValue::Number, -1},
    {0x07, "6", {"symbol delay", "задержка символа"}, KeyValue::Number, +1},
    {0x08, "7", {"symbol delay", "задержка символа"}, KeyValue::Number, -1},
};
constexpr int32_t StoppedState = 2;  // ThreadState::Stopped

// "extra ticks" after a number, in Russian by the number's ending: 1 такт, 2 такта, 5 тактов.
std::string ExtraTicks(int32_t n, Language language) {
    if (language == Language::English)
        return n == 1 ? " extra tick" : " extra ticks";
    const int32_t last = n % 10, lastTwo = n % 100;
    if (last == 1 && lastTwo != 11)
        return " доп. такт";
    if (last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14))
        return " доп. такта";
    return " доп. тактов";
}

}  // namespace

size_t CharacterCount(const std::string& text) {
    // Every byte but the continuation bytes (10xxxxxx) begins a character.
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

std::string KeyLabel(const KeyMark& key, Language language) {
    const bool ru = language == Language::Russian;
    for (const KeyWords& k : KeyTable) {
        if (k.scanCode != key.scanCode)
            continue;
        const std::string head = std::string(k.name) + ": " + In(language, k.subject);
        switch (k.value) {
            case KeyValue::None:
                return head;
            case KeyValue::Thread: {
                const bool stopped = key.value == StoppedState;
                return head + (ru ? (stopped ? " остановлен" : " запущен")
                                  : (stopped ? " stopped" : " started"));
            }
            case KeyValue::Switch: {
                // The Russian subjects differ in gender: строка, часы, символ.
                static const char* const RussianOn[] = {"включена", "включены", "включён"};
                static const char* const RussianOff[] = {"выключена", "выключены", "выключен"};
                const int form = k.scanCode - 0x3D;
                return head + " " +
                       (ru ? (key.value != 0 ? RussianOn[form] : RussianOff[form])
                           : (key.value != 0 ? "on" : "off"));
            }
            case KeyValue::Ticks:
            case KeyValue::Number: {
                const std::string value = std::to_string(key.value);
                if (!key.changed) {
                    const bool upper = k.step > 0;
                    return head +
                           (ru ? (upper ? " на верхней границе " : " на нижней границе ")
                               : (upper ? " at its upper bound " : " at its lower bound ")) +
                           value;
                }
                const std::string tail =
                    k.value == KeyValue::Ticks ? ExtraTicks(key.value, language) : "";
                return head + (k.step > 0 ? " +1 → " : " −1 → ") + value + tail;
            }
        }
    }
    return (ru ? "клавиша " : "key ") + std::to_string(key.scanCode);
}

uint8_t ScanCodeNamed(const std::string& name) {
    for (const KeyWords& k : KeyTable) {
        if (name == k.name)
            return k.scanCode;
    }
    return 0;
}

const char* EndingName(Ending ending, Language language) {
    constexpr Words Names[EndingCount] = {
        {"ran out", "время вышло"},
        {"gave up: buffer full", "отдан: буфер полон"},
        {"gave up: buffer empty", "отдан: буфер пуст"},
        {"stopped", "остановлен"},
        {"gave up: search at its end", "отдан: поиск окончен"},
        {"cut by the end of the run", "прерван концом записи"},
    };
    return In(language, Names[static_cast<int>(ending)]);
}

Ending DrawnEnding(const Slice& s) {
    if (!s.waited)
        return s.ending;
    return s.thread == TraceThread::Search ? Ending::BufferFull : Ending::BufferEmpty;
}

std::string SliceName(const Slice& s, Language language) {
    if (!s.waited)
        return EndingName(s.ending, language);
    return s.thread == TraceThread::Search
               ? In(language, {"waited its slice out: buffer full", "ждал весь квант: буфер полон"})
               : In(language,
                    {"waited its slice out: buffer empty", "ждал весь квант: буфер пуст"});
}

const char* ThreadName(TraceThread thread, Language language) {
    return thread == TraceThread::Search ? In(language, {"search thread", "поток поиска"})
                                         : In(language, {"output thread", "поток вывода"});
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
    // Both come from the log as it was read: no control byte of theirs goes into the files.
    t.arguments = Printable(run.arguments);
    t.seed = Printable(run.seed);
    t.lost = run.lost;
    t.conditions = run.conditions;
    t.lab = run.lab;
    if (run.events.empty())
        return t;
    const TraceEvent& first = run.events.front();
    const TraceEvent& last = run.events.back();
    t.begin = run.lost == 0 ? 0 : first.micros;
    t.end = last.micros;
    // The count at power on is the first event's less the ticks since, on the tick's own period.
    const auto ticksBefore =
        static_cast<uint64_t>(static_cast<double>(first.micros - t.begin) / MicrosPerTick);
    t.ticks = TicksBetween(first.tick, last.tick) + ticksBefore;
    if (run.lost == 0)
        t.fill.push_back({t.begin, 0});

    struct Open {
        bool open = false;
        TraceEvent start{};
    } open[2];
    // A slice cut short has no length at its end but the one it began with.
    const auto close = [&](int thread, const TraceEvent& at, Ending ending) {
        const TraceEvent& s = open[thread].start;
        const int32_t givenAtEnd = ending == Ending::Cut ? s.value : at.value;
        t.slices.push_back(Slice{static_cast<TraceThread>(thread), s.micros, at.micros, s.value,
                                 givenAtEnd, static_cast<int32_t>(TicksBetween(s.tick, at.tick)),
                                 ending, s.tick, at.tick});
        open[thread].open = false;
    };
    const auto closeAll = [&](const TraceEvent& at) {
        for (int thread = 0; thread < 2; ++thread) {
            if (open[thread].open)
                close(thread, at, Ending::Cut);
        }
    };
    bool drainOpen = false;
    for (const TraceEvent& e : run.events) {
        const int thread = e.who == 0 ? 0 : 1;
        switch (e.kind) {
            case TraceKind::SliceStart:
                // A slice always ends before the next begins; a start after a start is a slice
                // whose end was never recorded, closed here.
                closeAll(e);
                open[thread] = {true, e};
                break;
            case TraceKind::SliceEnd:
                if (open[thread].open) {
                    const bool waited = e.how == static_cast<uint8_t>(SliceEnding::Waited);
                    const Ending ending = waited ? Ending::RanOut
                                          : e.how < static_cast<uint8_t>(Ending::Cut)
                                              ? static_cast<Ending>(e.how)
                                              : Ending::Cut;
                    close(thread, e, ending);
                    t.slices.back().waited = waited;
                }
                break;
            case TraceKind::BufferCount:
                t.fill.push_back({e.micros, static_cast<int>(e.value)});
                break;
            case TraceKind::PrimeStored:
                // Recorded right after the count it raised: the slot it took.
                t.stored.push_back({e.micros, e.value, t.fill.empty() ? 0 : t.fill.back().count});
                break;
            case TraceKind::PrimePrinted:
                t.printed.push_back({e.micros, e.value, 1});
                t.drainPrinted += drainOpen ? 1 : 0;
                break;
            case TraceKind::Key:
                t.keys.push_back({e.micros, e.who, e.how != 0, e.value});
                break;
            case TraceKind::PageClear:
                t.pageClears.push_back(e.micros);
                break;
            case TraceKind::Drain:
                if (e.value != 0) {
                    closeAll(e);
                    t.drained = drainOpen = true;
                    t.drainBegin = t.drainEnd = e.micros;
                } else if (drainOpen) {
                    t.drainEnd = e.micros;
                    drainOpen = false;
                }
                break;
            case TraceKind::RunEnd:
                closeAll(e);
                if (drainOpen)
                    t.drainEnd = e.micros;  // cut before the drain was done
                break;
        }
    }
    if (t.fill.empty())
        t.fill.push_back({t.begin, 0});
    return t;
}

}  // namespace trace
