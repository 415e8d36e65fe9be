// The run's conditions as the page hands them to its modules: five ints (the buffer's slots, a
// slice's base length from and to, round-robin or not, yield or not), read one way by the lesson's
// entry point (lesson_main.cpp), the lab's comparison runs (lesson_lab.cpp) and the export
// (lesson_export.cpp). Only src/lifecycle/lesson includes this.
#pragma once

#include "state/conditions.h"

// Called by the page's entry points: true when the five lie within the lab's limits, and then
// conditions holds them; false, and conditions unchanged, otherwise. Each is tested before it is
// narrowed, so that no value out of range wraps into one within it.
inline bool ConditionsFromPage(int bufferSize, int minSliceBase, int maxSliceBase, int roundRobin,
                               int yield, RunConditions& conditions) {
    if (bufferSize < MinBufferSize || bufferSize > BufferCapacity || minSliceBase < 1 ||
        maxSliceBase > LabMaxSliceBaseTicks || minSliceBase > maxSliceBase)
        return false;
    const RunConditions asked{static_cast<int16_t>(bufferSize), static_cast<uint16_t>(minSliceBase),
                              static_cast<uint16_t>(maxSliceBase),
                              roundRobin != 0 ? SlicePolicy::RoundRobin : SlicePolicy::Random,
                              yield != 0};
    if (!ConditionsValid(asked))
        return false;
    conditions = asked;
    return true;
}
