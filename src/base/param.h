// Every limit and timing fact of the system in one place, each with its unit; where a value comes
// from the PC's hardware, the datasheet fact stands beside it. Plain numbers only: nothing here
// knows how a PC is emulated.
#pragma once

#include <cstdint>

// ---- Timer: 8253/8254 channel 0, IRQ0 ----

// The channel's input clock, in Hz: 14.31818 MHz (the colour burst crystal, four times 3.579545
// MHz) divided by 12.
constexpr uint64_t TimerInputHz = 1'193'182;
// Input cycles a tick: the BIOS loads a count of 0, which the counter takes as 65,536.
constexpr uint64_t CyclesPerTick = 65'536;
// The tick period in nanoseconds, 54,925,401.15 (18.2065 ticks a second), cut to whole ns.
constexpr uint64_t NanosPerSecond = 1'000'000'000;
constexpr uint64_t TickPeriodNanos = CyclesPerTick * NanosPerSecond / TimerInputHz;
static_assert(TickPeriodNanos == 54'925'401);

// ---- BIOS ----

// Ticks in a day, the count at 0040:006Ch at which the BIOS goes back to 0 and sets the midnight
// flag at 0040:0070h: 1800B0h = 1,573,040 ticks, 24 h of 54.9254 ms less a fraction of a tick.
constexpr uint32_t TicksPerDay = 0x1800B0;

// ---- Video: 80x25 colour text mode, VGA ----

constexpr int16_t ScreenColumns = 80;  // cells a row
constexpr int16_t ScreenRows = 25;     // rows
// The vertical refresh of VGA text mode (720x400), in Hz: the adapter reads video memory out this
// often, and the display shows it at no higher rate.
constexpr uint64_t DisplayRefreshHz = 70;

// ---- The program's own limits and times ----

constexpr int16_t BufferCapacity = 15;  // slots of the prime buffer

// A slice's base length, drawn anew for each slice, in ticks; a worker's extra ticks are added.
constexpr uint16_t MinSliceBaseTicks = 1;
constexpr uint16_t MaxSliceBaseTicks = 3;
constexpr int16_t MaxExtraTicks = 10;  // the most extra ticks a worker's key can give (least 0)

// The running line's speed, a step every so many ticks by the speed (see the tick handler).
constexpr uint16_t MinLineSpeed = 1;
constexpr uint16_t MaxLineSpeed = 16;
// The moving symbol's delay between two steps, in ticks.
constexpr int16_t MinMoveDelay = 1;
constexpr int16_t MaxMoveDelay = 50;
// The line's speed and the symbol's delay at start.
constexpr uint16_t StartLineSpeed = 12;
constexpr int16_t StartMoveDelay = 12;

// The clock counts this many ms a tick; the real tick is 54.9254 ms, so it gains about 4.9 s an
// hour, as the original did.
constexpr uint16_t ClockMillisPerTick = 55;
// The running line's table assumes this many ticks a second, in tenths: 18.2.
constexpr uint16_t TicksPerTenSeconds = 182;
// The pause after each prime stored or printed, in ms (counted in whole ticks on average).
constexpr uint16_t PausePerPrimeMillis = 15;
