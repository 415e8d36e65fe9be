// What a PC does when its timer has fallen behind: the rule for every PC whose processor can be
// kept from running for a while (the browser PC in a hidden tab, which gets one timer a second
// or none for minutes; a stopped process on the terminal PC).
//
// The ticks that fell due meanwhile are raised afterwards in turn, each once the processor has run
// to its next halt, as a PC whose processor had kept up would have seen them, so the program's
// clock and its slices come out right. More than CatchUpLimitTicks behind, the oldest are let go,
// and the program's clock stays behind by them. Header only: constants and one pure function, for
// any PC's code, inside an interrupt or signal handler too.
#pragma once

#include <cstdint>

#include "base/param.h"

// The most a timer catches up tick by tick: 10 minutes of ticks, 10,923.
constexpr uint64_t CatchUpLimitSeconds = 600;
constexpr uint64_t CatchUpLimitTicks = CatchUpLimitSeconds * TimerInputHz / CyclesPerTick;
static_assert(CatchUpLimitTicks == 10'923);

// Of the ticks behind, how many are let go: none up to the limit, the rest beyond it.
constexpr uint64_t TicksLetGo(uint64_t ticksBehind, uint64_t limit = CatchUpLimitTicks) {
    return ticksBehind > limit ? ticksBehind - limit : 0;
}
