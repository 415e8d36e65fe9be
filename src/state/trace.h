// The trace: what the dispatcher, the workers, the buffer and the key handler did, as a fixed ring
// of small event records, for a picture of the run afterwards.
//
// Any flow records, the interrupt handlers included: a record takes its place in the ring with one
// atomic add and is then written by its flow alone, so recording is lock-free, allocates nothing
// and is safe inside a handler. Every flow that records runs on the one processor, and the ring is
// read only once recording has ended (after the run, with the handlers gone), so no reader ever
// sees a record half-written. When the ring is full the newest records overwrite the oldest, and
// the number lost is kept.
//
// Tracing is off unless StartTrace was called: each trace point is then one load and one branch
// that is always taken the same way, and the run is the same to the byte.
#pragma once

#include <atomic>
#include <cstdint>

enum class TraceKind : uint8_t {
    SliceStart = 1,    // who: thread; value: ticks given
    SliceEnd = 2,      // who: thread; how: SliceEnding; value: ticks given at the end
    BufferCount = 3,   // value: the buffer's count after a change
    PrimeStored = 4,   // value: the prime the search thread put into the buffer
    PrimePrinted = 5,  // value: the prime the output thread printed
    Key = 6,           // who: scan code; how: 1 when a value changed; value: the value afterwards
    PageClear = 7,     // the output window was cleared for a new page
    RunEnd = 8,        // recording ended (StopTrace)
    Drain = 9,         // value: 1 when the output thread begins to print what is left, 0 when done
};

// The threads as the trace names them: the dispatcher's first random draw.
enum class TraceThread : uint8_t {
    Search = 0,
    Output = 1,
};

// Why a slice ended.
enum class SliceEnding : uint8_t {
    RanOut = 0,       // its ticks passed
    BufferFull = 1,   // the search thread gave it up: no room
    BufferEmpty = 2,  // the output thread gave it up: nothing to print
    Stopped = 3,      // the thread was stopped by its key when the ticks passed
    SearchEnd = 4,    // the search thread gave it up: every candidate has been examined
    Waited = 5,       // its ticks passed with the thread unable to go on (the lab's yield off)
};

// One event: 24 bytes.
struct TraceEvent {
    uint64_t micros;  // MicrosSincePowerOn
    uint32_t tick;    // the BIOS tick count
    TraceKind kind;
    uint8_t who;
    uint8_t how;
    int32_t value;
};

constexpr uint32_t TraceCapacity = 1u << 16;  // events in the ring: 1.5 MiB, minutes of a run

// Read by every trace point; written only by StartTrace and StopTrace.
extern std::atomic<bool> traceOn;

// Out of line, so that a trace point costs its caller nothing but the test when tracing is off.
void RecordTrace(TraceKind kind, uint8_t who, uint8_t how, int32_t value);

inline void Trace(TraceKind kind, uint8_t who = 0, uint8_t how = 0, int32_t value = 0) {
    if (traceOn.load(std::memory_order_relaxed)) [[unlikely]]
        RecordTrace(kind, who, how, value);
}

// ---- Trace points ----

// Called by the dispatcher when a slice begins, with the ticks it is given.
inline void TraceSliceStart(TraceThread thread, int32_t ticksGiven) {
    Trace(TraceKind::SliceStart, static_cast<uint8_t>(thread), 0, ticksGiven);
}
void NoteGiveUp(SliceEnding reason);
void RecordSliceEnd(TraceThread thread, bool gaveUp, bool stopped, bool waited, int32_t ticksGiven);

// Called by a worker right where it gives up its slice, with the reason; the slice's end takes it.
inline void TraceGiveUp(SliceEnding reason) {
    if (traceOn.load(std::memory_order_relaxed)) [[unlikely]]
        NoteGiveUp(reason);
}
// Called by the dispatcher when a slice has ended: gaveUp when the worker gave it up, stopped when
// the thread's state is then Stopped, waited when it kept a slice it could not use (it is then
// Waiting), ticksGiven the length last worked out.
inline void TraceSliceEnd(TraceThread thread, bool gaveUp, bool stopped, bool waited,
                          int32_t ticksGiven) {
    if (traceOn.load(std::memory_order_relaxed)) [[unlikely]]
        RecordSliceEnd(thread, gaveUp, stopped, waited, ticksGiven);
}
inline void TraceBufferCount(int16_t count) {
    Trace(TraceKind::BufferCount, 0, 0, count);
}
inline void TracePrimeStored(int32_t prime) {
    Trace(TraceKind::PrimeStored, 0, 0, prime);
}
inline void TracePrimePrinted(int32_t prime) {
    Trace(TraceKind::PrimePrinted, 0, 0, prime);
}
// Called by the key handler for every key it acted on: the value in force afterwards (a count,
// a state, 1 or 0 for a switch) and whether the key changed it.
inline void TraceKey(uint8_t scanCode, bool changed, int32_t valueAfter) {
    Trace(TraceKind::Key, scanCode, changed ? 1 : 0, valueAfter);
}
inline void TracePageClear() {
    Trace(TraceKind::PageClear);
}
// Called by the shutdown around its drain of the buffer, after Esc.
inline void TraceDrain(bool begins) {
    Trace(TraceKind::Drain, 0, 0, begins ? 1 : 0);
}

// ---- Recording ----

// Empties the ring and turns tracing on. Called before the run, while no handler records.
void StartTrace();
// Records RunEnd and turns tracing off. Called after the run.
void StopTrace();
// Events kept in the ring (at most TraceCapacity), and the oldest ones overwritten.
uint32_t TraceKept();
uint64_t TraceLost();
// Kept event i, 0 the oldest; only once tracing is off.
const TraceEvent& TraceEventAt(uint32_t i);
// Events recorded since StartTrace, and event n of them while it is still in the ring (n from
// TraceRecorded() - TraceKept()). A reader on the recording processor, between two events, may
// read them while tracing goes on: every event numbered below the count is whole.
uint64_t TraceRecorded();
const TraceEvent& TraceEventNumbered(uint64_t n);
