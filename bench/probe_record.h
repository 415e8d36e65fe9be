// What the probe (the program with measuring hooks, bench/probe.cpp) records for the benchmark
// driver: a fixed record in a file that both map, read by the driver once the probe has ended.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t ProbeMaxTicks = 8192;  // 7.5 minutes of ticks
constexpr uint32_t ProbeMaxKeys = 8192;
constexpr uint32_t ProbeMaxMarks = 8192;

// Times are CLOCK_MONOTONIC in nanoseconds, the clock the driver reads too.
struct ProbeRecord {
    uint32_t ticks;                     // timer interrupts that reached the system's handler
    uint32_t keys;                      // keyboard interrupts that reached the system's handler
    uint32_t marks;                     // marks written into video memory
    uint32_t markCellOffset;            // the video-memory offset of the marked cell
    uint64_t allocationsBeforeStart;    // heap allocations up to the take-over
    uint64_t allocationsAfterStart;     // heap allocations from the take-over on
    uint64_t tickNanos[ProbeMaxTicks];  // when each tick's own work was done
    uint64_t keyNanos[ProbeMaxKeys];    // when each key's own work was done
    uint8_t keyCodes[ProbeMaxKeys];     // the scan code of each key
    uint64_t markNanos[ProbeMaxMarks];  // when each mark was written
    uint8_t markChars[ProbeMaxMarks];   // the character written (01h or 02h)
    uint8_t keyMarks[ProbeMaxKeys];     // the mark written for each key (03h or 04h; 0: none)
};

// run_bench.py reads the record by these offsets.
static_assert(offsetof(ProbeRecord, allocationsBeforeStart) == 16);
static_assert(offsetof(ProbeRecord, tickNanos) == 32);
static_assert(offsetof(ProbeRecord, keyCodes) == 32 + 16 * ProbeMaxTicks);
static_assert(offsetof(ProbeRecord, markNanos) == 32 + 16 * ProbeMaxTicks + ProbeMaxKeys);
static_assert(offsetof(ProbeRecord, markChars) == 32 + 24 * ProbeMaxTicks + ProbeMaxKeys);
static_assert(offsetof(ProbeRecord, keyMarks) == 32 + 24 * ProbeMaxTicks + 2 * ProbeMaxKeys);
