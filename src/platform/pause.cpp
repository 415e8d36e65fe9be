// The pause: whole ticks of the BIOS tick count, the fraction of a tick carried between calls.

#include "platform/platform_internal.h"

namespace {

// The carry is kept in thousandths of an input cycle, so that a millisecond (1,193.182 cycles)
// adds an exact amount and the pauses average the asked time with no drift.
constexpr uint64_t CarryPerMilli = TimerInputHz;
constexpr uint64_t CarryPerTick = CyclesPerTick * 1000;

uint64_t carry = 0;

}  // namespace

void ResetPauseCarry() {
    carry = 0;
}

void Delay(uint16_t millis) {
    carry += millis * CarryPerMilli;
    const uint32_t ticks = static_cast<uint32_t>(carry / CarryPerTick);
    carry %= CarryPerTick;
    const uint32_t start = BiosTickCount();
    // Ticks passed since start, counting across the midnight wrap of the count.
    const auto passed = [start] { return (BiosTickCount() + TicksPerDay - start) % TicksPerDay; };
    while (passed() < ticks)
        WaitForInterrupt();
}
