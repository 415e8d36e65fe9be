#include "workers/prime_buffer.h"

#include "base/checks.h"
#include "screen/screen.h"
#include "state/shared_state.h"
#include "state/trace.h"

namespace {

constexpr Text MeterLabel = "Заполняемость буфера:"_cp866;  // 21 characters
constexpr Text PercentSign = " % "_cp866;
constexpr int16_t PercentOffset = 22;  // the number begins one blank after the label
constexpr int PercentWidth = 2;        // every percentage has four characters or more anyway
constexpr int PercentDecimals = 2;

// Slot i of the buffer, 1 to BufferCapacity; any other slot number is a range error, so that a
// broken precondition stops the program instead of writing past the buffer.
int32_t& Slot(int16_t i) {
    return shared.buffer[CheckRange<int16_t>(i, 1, BufferCapacity) - 1];
}

}  // namespace

// Called by the search step once it has found room (bufferCount < BufferCapacity).
void AppendPrime(int32_t value) {
    ++shared.bufferCount;
    Slot(shared.bufferCount) = value;
    TraceBufferCount(shared.bufferCount);
}

// Called by the output step once it has found a number (bufferCount > 0).
int32_t OldestPrime() {
    return Slot(1);
}

// Called by the output step after printing the oldest number (bufferCount > 0). The numbers move
// down in ascending order of slot, so each one is read before it is overwritten; the slot that
// falls out of use keeps its old value.
void DropOldest() {
    --shared.bufferCount;
    TraceBufferCount(shared.bufferCount);
    for (int16_t i = 1; i <= shared.bufferCount; ++i) {
        Slot(i) = Slot(CheckedAdd<int16_t>(i, 1));
    }
}

// Called by both workers after every change of the count. The label is redrawn every time. With
// 15 slots the percentage is never more than one character shorter than the one before (the count
// changes by one between two drawings), and the cell it leaves holds the closing blank of the
// longer text. A buffer of one slot (the lab's) goes from 100.00 straight to 0.00, two characters
// shorter: then, and only then, blanks cover what the longer text would leave behind.
void ShowFillMeter(int16_t capacity, int16_t count, CellPosition at) {
    // A capacity of zero or below would divide by zero.
    CheckRange<int16_t>(capacity, 1, INT16_MAX);
    const double percent = static_cast<double>(count) / static_cast<double>(capacity) * 100.0;
    WriteAt(MeterLabel, AttrWhite, at);
    const Text number = FixedText(percent, PercentWidth, PercentDecimals);
    Text text = Concat(number, PercentSign);
    for (int16_t left = static_cast<int16_t>(shared.meterLength - number.length); left > 1; --left)
        text = Concat(text, " "_cp866);
    shared.meterLength = number.length;
    WriteAt(text, AttrWhite, {CheckedAdd<int16_t>(at.column, PercentOffset), at.row});
}
