// The one record of program state, where the three flows of control meet: the main flow
// (start-up, the dispatcher and the two workers), the tick handler and the key handler.
//
// Every field that crosses flows while the handlers are installed is a lock-free atomic of the
// field's exact width, read and written whole: a handler can interrupt the main flow between any
// two instructions, and no field may ever be seen half-written. The other fields belong to one
// flow once the handlers are installed (or are written before and only read after) and are plain.
// The record is zero at process start. The crossing fields are SharedAtomic
// (state/shared_atomic.h), each of whose accesses is a point where the PC may take an interrupt.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/param.h"
#include "base/text.h"
#include "platform/platform.h"
#include "state/shared_atomic.h"

constexpr uint16_t YieldMark = 65535;  // a worker's sliceTicks when it gives up its slice

// The running line's text.
inline constexpr Text runningText = "Текст строки"_cp866;

enum class ThreadState : uint8_t {
    Active = 0,   // works when called
    Waiting = 1,  // cannot go on (search: buffer full; output: buffer empty); gives up each slice
    Stopped = 2,  // switched off by its key; only shows its label, keeps its slice
};

struct SharedState {
    int32_t buffer[BufferCapacity];   // slots 1 to 15 at indexes 0 to 14; main flow only
    InterruptHandler oldTickHandler;  // vector 08h before the take-over
    InterruptHandler oldKeyHandler;   // vector 09h before the take-over
    int32_t candidate;                // the last number the search examined; main flow only

    // The clock, the tick handler's own after the take-over.
    uint16_t clockHour;
    uint16_t clockMinute;
    uint16_t clockSecond;
    uint16_t clockMillis;
    int16_t clockX;  // 1 or 71
    int16_t clockY;  // 1 or 25
    SharedAtomic<bool> clockOn;

    // The moving symbol and the cell it covers.
    SharedAtomic<uint8_t> savedAttr;
    SharedAtomic<uint8_t> savedChar;
    int16_t moveTicks;
    SharedAtomic<int16_t> moveDelay;  // 1 to 50
    int16_t moveDX;                   // -1 or +1
    int16_t moveDY;                   // -1 or +1
    SharedAtomic<int16_t> symbolX;    // 1 to 80
    SharedAtomic<int16_t> symbolY;    // 1 to 25
    SharedAtomic<bool> symbolOn;

    // The output window and the buffer's count, main flow only.
    int16_t outColumn;  // 2 to 75: the next number goes to column outColumn + 5
    int16_t outRow;     // 7 to 13
    int16_t bufferCount;
    int16_t meterLength;  // characters of the fill meter's last percentage, 0 before the first

    // The running line.
    SharedAtomic<uint16_t> lineSpeed;  // 1 to 16
    uint16_t lineTicks;
    int16_t lineStart;  // 1 to 80; 81 before the first step
    int16_t lineRow;    // 1 or 25
    SharedAtomic<bool> lineOn;

    SharedAtomic<bool> exitRequested;
    SharedAtomic<ThreadState> outputState;
    SharedAtomic<ThreadState> searchState;

    // The current slice.
    SharedAtomic<uint16_t> sliceTicks;
    uint16_t sliceBase;  // 1 to 3 (the lab's conditions: 1 to 10); dispatcher only
    bool outputNext;     // round-robin: the output thread's turn next; dispatcher only
    SharedAtomic<int16_t> searchExtra;  // 0 to 10
    SharedAtomic<int16_t> outputExtra;  // 0 to 10
};

static_assert(std::atomic<bool>::is_always_lock_free && sizeof(std::atomic<bool>) == 1);
static_assert(std::atomic<uint8_t>::is_always_lock_free && sizeof(std::atomic<uint8_t>) == 1);
static_assert(std::atomic<int16_t>::is_always_lock_free && sizeof(std::atomic<int16_t>) == 2);
static_assert(std::atomic<uint16_t>::is_always_lock_free && sizeof(std::atomic<uint16_t>) == 2);
static_assert(std::atomic<ThreadState>::is_always_lock_free &&
              sizeof(std::atomic<ThreadState>) == 1);
// The wrapper adds nothing to the atomic it holds.
static_assert(SharedAtomic<bool>::is_always_lock_free && sizeof(SharedAtomic<bool>) == 1);
static_assert(SharedAtomic<uint8_t>::is_always_lock_free && sizeof(SharedAtomic<uint8_t>) == 1);
static_assert(SharedAtomic<int16_t>::is_always_lock_free && sizeof(SharedAtomic<int16_t>) == 2);
static_assert(SharedAtomic<uint16_t>::is_always_lock_free && sizeof(SharedAtomic<uint16_t>) == 2);
static_assert(SharedAtomic<ThreadState>::is_always_lock_free &&
              sizeof(SharedAtomic<ThreadState>) == 1);

// The one instance, zero at process start.
extern SharedState shared;
