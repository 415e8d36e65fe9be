#include "state/trace.h"

#include "platform/platform.h"

std::atomic<bool> traceOn{false};

namespace {

TraceEvent ring[TraceCapacity];
// Events recorded since StartTrace; event n sits at ring[n % TraceCapacity].
std::atomic<uint64_t> recorded{0};
// What the worker gave its slice up for; the main flow's own, like the slice itself.
SliceEnding givenUpFor = SliceEnding::RanOut;

static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<uint64_t>::is_always_lock_free);
static_assert(sizeof(TraceEvent) == 24);

}  // namespace

// Any flow. The place is taken first, in one step, so that a handler that interrupts the record
// takes the next place and both records stay whole; the handler's event may then carry the earlier
// time, so a reader orders the events by their time.
void RecordTrace(TraceKind kind, uint8_t who, uint8_t how, int32_t value) {
    const uint64_t n = recorded.fetch_add(1, std::memory_order_relaxed);
    ring[n % TraceCapacity] =
        TraceEvent{MicrosSincePowerOn(), ReadTickCount(), kind, who, how, value};
}

// The main flow, inside a slice.
void NoteGiveUp(SliceEnding reason) {
    givenUpFor = reason;
}

// The main flow, after the slice's last step. A slice given up ends with YieldMark, whatever the
// state says; otherwise its ticks passed, with the thread stopped or not.
void RecordSliceEnd(TraceThread thread, bool gaveUp, bool stopped, bool waited,
                    int32_t ticksGiven) {
    const SliceEnding ending = gaveUp    ? givenUpFor
                               : stopped ? SliceEnding::Stopped
                               : waited  ? SliceEnding::Waited
                                         : SliceEnding::RanOut;
    givenUpFor = SliceEnding::RanOut;
    RecordTrace(TraceKind::SliceEnd, static_cast<uint8_t>(thread), static_cast<uint8_t>(ending),
                ticksGiven);
}

void StartTrace() {
    recorded.store(0);
    givenUpFor = SliceEnding::RanOut;
    traceOn.store(true);
}

void StopTrace() {
    if (!traceOn.load())
        return;
    RecordTrace(TraceKind::RunEnd, 0, 0, 0);
    traceOn.store(false);
}

uint32_t TraceKept() {
    const uint64_t n = recorded.load();
    return n < TraceCapacity ? static_cast<uint32_t>(n) : TraceCapacity;
}

uint64_t TraceLost() {
    const uint64_t n = recorded.load();
    return n > TraceCapacity ? n - TraceCapacity : 0;
}

const TraceEvent& TraceEventAt(uint32_t i) {
    const uint64_t first = recorded.load() - TraceKept();
    return ring[(first + i) % TraceCapacity];
}

uint64_t TraceRecorded() {
    return recorded.load();
}

const TraceEvent& TraceEventNumbered(uint64_t n) {
    return ring[n % TraceCapacity];
}
