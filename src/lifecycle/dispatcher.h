// The dispatcher: time slices of a few ticks given at random to the two workers; and shutdown.
#pragma once

#include <cstdint>

enum class Worker : uint8_t {
    Search = 0,  // the first random draw's 0
    Output = 1,
};

// The slice's length in ticks: sliceBase plus the worker's current extra.
int32_t SliceLength(Worker worker);
// The part of a slice that follows its two draws, once sliceBase and sliceTicks are set: the slice
// label, the worker's steps while the slice lasts, and the time-out text when it ran out with the
// worker Active.
void RunSlice(Worker worker);
// One slice: its two draws (the base length, then the worker), then RunSlice.
void DispatchSlice();
// The last stage of the main flow: slices until Esc, then Shutdown.
[[noreturn]] void Dispatcher();
// Gives the vectors back, drains the buffer, clears the screen, restores the cursor, ends with 0.
[[noreturn]] void Shutdown();
