// The conditions of a run: the buffer's size, the range of a slice's base length, how the
// dispatcher chooses the next thread, and whether a thread that cannot go on gives its slice up.
// One record, set before the program starts and only read while it runs: by the dispatcher (the
// slices), the search thread and the fill meter (the buffer's size), and both workers (whether to
// give up). The original program's conditions are the default, and the terminal program never
// changes them; the trace tool and the page's lab set others.
#pragma once

#include <cstdint>

#include "base/param.h"

// How the dispatcher chooses the thread of the next slice.
enum class SlicePolicy : uint8_t {
    Random = 0,      // the original's draw between the two threads
    RoundRobin = 1,  // always the other thread than the last slice's, the search thread first
};

struct RunConditions {
    int16_t bufferSize = BufferCapacity;        // 1 to BufferCapacity slots in use
    uint16_t minSliceBase = MinSliceBaseTicks;  // a slice's base length in ticks, drawn from
    uint16_t maxSliceBase = MaxSliceBaseTicks;  // minSliceBase to maxSliceBase
    SlicePolicy policy = SlicePolicy::Random;
    bool yield = true;  // false: a thread that cannot go on waits its slice out, polling

    bool operator==(const RunConditions&) const = default;
};

// The original program's conditions.
inline constexpr RunConditions OriginalConditions{};

// The limits the lab allows: the buffer 1 to 15 slots, a slice's base 1 to 10 ticks.
constexpr int16_t MinBufferSize = 1;
constexpr uint16_t LabMaxSliceBaseTicks = 10;

// True when every field lies within the lab's limits (and the base's range is not reversed).
constexpr bool ConditionsValid(const RunConditions& c) {
    return c.bufferSize >= MinBufferSize && c.bufferSize <= BufferCapacity && c.minSliceBase >= 1 &&
           c.minSliceBase <= c.maxSliceBase && c.maxSliceBase <= LabMaxSliceBaseTicks &&
           (c.policy == SlicePolicy::Random || c.policy == SlicePolicy::RoundRobin);
}

// The one record. Written only before the program starts (by the trace tool's run and the page's
// entry point), so the flows read it plain.
extern RunConditions conditions;
