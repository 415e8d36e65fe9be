// Everything that happens on a timer tick: the slice count, the clock, the moving symbol and the
// running line, then the tick passed on to the previous handler.
#pragma once

#include <cstdint>

#include "base/text.h"

// The handler of vector 08h; runs with interrupts masked.
void TickHandler();
// n in decimal, with a 0 before it when n is below 10.
Text TwoDigits(uint16_t n);
