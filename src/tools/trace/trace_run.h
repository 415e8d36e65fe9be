// A recorded run as the trace tool draws it (trace_log.h holds the run and its log file): the
// timeline made of its events, slice by slice, and the files drawn from it.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "base/param.h"
#include "state/trace.h"
#include "tools/trace/trace_log.h"

namespace trace {

constexpr double MicrosPerTick = 1e6 * CyclesPerTick / TimerInputHz;  // 54,925.4 us

// ---- Words ----

// The language of what the tool writes for people: the picture's labels and legend, the summary
// and the names in trace.json. English unless asked; Russian is the program's own.
enum class Language : uint8_t { English, Russian };

struct Words {
    const char* english;
    const char* russian;
};
inline const char* In(Language language, const Words& words) {
    return language == Language::Russian ? words.russian : words.english;
}
// Characters of a UTF-8 text, for its width on the picture.
size_t CharacterCount(const std::string& text);

// ---- The timeline ----

// Why a slice ended: the recorder's SliceEnding, and one more for the slice under way when the
// run ended.
enum class Ending : uint8_t { RanOut, BufferFull, BufferEmpty, Stopped, SearchEnd, Cut };
constexpr int EndingCount = 6;
const char* EndingName(Ending ending, Language language = Language::English);

struct Slice {
    TraceThread thread;
    uint64_t start, end;        // microseconds since power on
    int32_t ticksGivenAtStart;  // its length as the dispatcher gave it
    int32_t ticksGivenAtEnd;    // its length when it ended: a key may change it on the way
    int32_t ticksRun;           // BIOS ticks from its start to its end
    Ending ending;
    uint32_t startTick, endTick;  // the BIOS count
    // Ran out (RanOut) with the thread unable to go on, polling: the lab's yield off.
    bool waited = false;
};

// How a slice is drawn: a slice waited out looks like a slice given up for the same reason (the
// search thread: buffer full; the output thread: buffer empty), stretched over its ticks.
Ending DrawnEnding(const Slice& s);
// What a slice's end is called: EndingName, or for a slice waited out "waited: buffer full".
std::string SliceName(const Slice& s, Language language = Language::English);

struct FillStep {
    uint64_t at;
    int count;  // from then on
};

struct KeyMark {
    uint64_t at;
    uint8_t scanCode;
    bool changed;   // false: the value was at its bound already
    int32_t value;  // what the key left in force
};
// What the key did and the value after: "3: search −1 → 0 extra ticks", "3: search at its lower
// bound 0", "F2: output stopped".
std::string KeyLabel(const KeyMark& key, Language language = Language::English);

// A prime that went into the buffer (the slot it took, 1 the oldest) or came out of it (always
// from slot 1, the others moving down).
struct PrimeMove {
    uint64_t at;
    int32_t prime;
    int slot;
};

struct Timeline {
    std::string arguments, seed;
    RunConditions conditions;  // as the run's (Run's lab and conditions)
    bool lab = false;
    bool browserPc = false;  // recorded in the page, on the browser PC (the seed is then empty)
    uint64_t lost = 0;
    uint64_t begin = 0, end = 0;  // microseconds: power on (or the first event kept) and the end
    uint64_t ticks = 0;           // BIOS ticks from begin to end
    std::vector<Slice> slices;
    std::vector<FillStep> fill;  // the buffer's count, starting at begin
    std::vector<KeyMark> keys;
    std::vector<uint64_t> pageClears;
    std::vector<PrimeMove> stored, printed;
    // The drain after Esc: the output thread printing what is left, with no slices any more.
    bool drained = false;
    uint64_t drainBegin = 0, drainEnd = 0;
    uint64_t drainPrinted = 0;  // primes printed in it
};

// The events are taken in order of time. Slices pair a start with the next end of the same thread;
// a start with no end closes at the run's end (Cut), an end with no start (its start lost with the
// ring's oldest events) is left out.
Timeline BuildTimeline(const Run& run);
// BIOS ticks from one count to a later one, across midnight.
uint32_t TicksBetween(uint32_t from, uint32_t to);
const char* ThreadName(TraceThread thread, Language language = Language::English);
// The make code of a key the key handler knows, by its name in the trace's key table in
// trace_run.cpp (Esc, F1 to F5, 0 to 7); 0 for any other name.
uint8_t ScanCodeNamed(const std::string& name);

// ---- The lab's figures of a run ----

// What each thread did with the ticks the dispatcher gave it, in ticks: ran them working, waited
// them out unable to go on (yield off), gave them back by giving up the slice, or ran them
// stopped.
struct TickUse {
    uint64_t working = 0, waited = 0, givenUp = 0, stopped = 0;
};

struct Figures {
    double seconds = 0;  // the run's length
    uint64_t printed = 0;
    double primesPerSecond = 0;
    TickUse use[2];          // by thread
    uint64_t ticksUsed = 0;  // the four of both threads together: the shares' whole
    uint64_t slices = 0;
    uint64_t endings[EndingCount] = {};  // the slices by how they ended
    uint64_t waited = 0;                 // of them ran out waiting (counted in RanOut too)
    double meanFill = 0;                 // the buffer's count, weighted by how long it stood
    uint64_t waits = 0;                  // primes whose store and print both are in the run
    double meanWaitMillis = 0, longestWaitMillis = 0;  // from a prime's store to its print
};

Figures FiguresOf(const Timeline& timeline);
// A thread's share of the ticks used, in percent (0 when none were).
double Share(const Figures& figures, uint64_t ticks);
// The conditions in words and the flags that set them: "buffer 5, slices 2-2 ticks, round-robin,
// yield off"; "--buffer 5 --slices 2-2 --policy round-robin --yield off".
std::string ConditionsText(const RunConditions& c, Language language = Language::English);
const char* PolicyName(SlicePolicy policy);
// The conditions and the figures as two JSON fields, "conditions":{...},"figures":{...}, as
// trace.json's otherData holds them for a lab run.
std::string LabFields(const Timeline& timeline);

// ---- What the trace tool writes ----

// Each into a stream of the caller's: a file, or a string in memory where there is no file system.
void WriteTraceJson(const Timeline& timeline, std::ostream& out,
                    Language language = Language::English);
void WriteTimelineSvg(const Timeline& timeline, std::ostream& out,
                      Language language = Language::English);
void WriteSummary(const Timeline& timeline, std::ostream& out,
                  Language language = Language::English);

}  // namespace trace
