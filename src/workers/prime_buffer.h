// The prime buffer: a first-in first-out store of up to BufferCapacity numbers in the slots of
// SharedState, oldest in slot 1, and the fill meter that shows how full it is. Main flow only.
#pragma once

#include <cstdint>

#include "screen/layout.h"

// Precondition bufferCount < BufferCapacity: the count goes up, then the new slot takes value.
void AppendPrime(int32_t value);
// Precondition bufferCount > 0: slot 1.
int32_t OldestPrime();
// Precondition bufferCount > 0: the count goes down and every remaining number moves down a slot.
void DropOldest();
// The label at the position and the percentage count / capacity 22 columns to its right.
void ShowFillMeter(int16_t capacity, int16_t count, CellPosition at);
