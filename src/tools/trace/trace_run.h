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

// ---- The timeline ----

// Why a slice ended: the recorder's SliceEnding, and one more for the slice under way when the
// run ended.
enum class Ending : uint8_t { RanOut, BufferFull, BufferEmpty, Stopped, SearchEnd, Cut };
constexpr int EndingCount = 6;
const char* EndingName(Ending ending);

struct Slice {
    TraceThread thread;
    uint64_t start, end;  // microseconds since power on
    int32_t ticksGiven;   // at its start
    int32_t ticksRun;     // BIOS ticks from its start to its end
    Ending ending;
    uint32_t startTick, endTick;  // the BIOS count
};

struct FillStep {
    uint64_t at;
    int count;  // from then on
};

struct KeyMark {
    uint64_t at;
    std::string label;  // the key and what it did: "F2 output stopped"
};

struct Timeline {
    std::string arguments, seed;
    uint64_t lost = 0;
    uint64_t begin = 0, end = 0;  // microseconds: power on (or the first event kept) and the end
    uint32_t ticks = 0;           // BIOS ticks from begin to end
    std::vector<Slice> slices;
    std::vector<FillStep> fill;  // the buffer's count, starting at begin
    std::vector<KeyMark> keys;
    std::vector<uint64_t> pageClears;
    uint64_t stored = 0, printed = 0;  // primes
};

// The events are taken in order of time. Slices pair a start with the next end of the same thread;
// a start with no end closes at the run's end (Cut), an end with no start (its start lost with the
// ring's oldest events) is left out.
Timeline BuildTimeline(const Run& run);
// BIOS ticks from one count to a later one, across midnight.
uint32_t TicksBetween(uint32_t from, uint32_t to);
const char* ThreadName(TraceThread thread);
// The make code of a key the key handler knows, by the first word of its entry in the trace's key
// table in trace_run.cpp (Esc, F1 to F5, 0 to 7); 0 for any other name.
uint8_t ScanCodeNamed(const std::string& name);

// ---- What the trace tool writes ----

void WriteTraceJson(const Timeline& timeline, std::ostream& out);
void WriteTimelineSvg(const Timeline& timeline, std::ostream& out);
void WriteSummary(const Timeline& timeline, std::ostream& out);

}  // namespace trace
