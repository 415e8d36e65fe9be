#include "tick/tick_handler.h"

#include "base/checks.h"
#include "screen/screen.h"
#include "state/shared_state.h"
#include "tick/moving_symbol.h"
#include "tick/running_line.h"

namespace {

constexpr uint16_t MillisPerSecond = 1000;
constexpr uint16_t SecondsPerMinute = 60;
constexpr uint16_t MinutesPerHour = 60;
constexpr uint16_t HoursPerDay = 24;

// The running line's period in ticks by lineSpeed (index 1 to 16): 18.2 ticks a second divided by
// the speed, rounded to the nearest integer. No quotient lies on a half. The line steps when its
// count passes the period, that is once every period + 1 ticks.
constexpr uint16_t LinePeriodTicks[MaxLineSpeed + 1] = {
    0,                                    // no speed 0
    18, 9, 6, 5, 4, 3, 3, 2, 2, 2, 2, 2,  // speeds 1 to 12
    1,  1, 1, 1,                          // speeds 13 to 16
};

// The rounding of 182 / (10 x speed) in integers, to hold the table to its rule.
constexpr bool LinePeriodsAreRounded() {
    for (uint16_t speed = MinLineSpeed; speed <= MaxLineSpeed; ++speed) {
        const int rounded = (TicksPerTenSeconds + 5 * speed) / (10 * speed);
        if (LinePeriodTicks[speed] != rounded)
            return false;
    }
    return true;
}
static_assert(LinePeriodsAreRounded());

constexpr Text ClockSeparator = ":"_cp866;

// Carries a completed second into the minutes and hours; there is no date.
void CarrySecond() {
    ++shared.clockSecond;
    if (shared.clockSecond < SecondsPerMinute)
        return;
    shared.clockSecond = 0;
    ++shared.clockMinute;
    if (shared.clockMinute < MinutesPerHour)
        return;
    shared.clockMinute = 0;
    ++shared.clockHour;
    if (shared.clockHour >= HoursPerDay)
        shared.clockHour = 0;
}

// hh:mm:ss through WriteAt, so that a clock over the symbol becomes the symbol's saved cell.
void DrawClock() {
    const Text text =
        Concat(Concat(TwoDigits(shared.clockHour), ClockSeparator, TwoDigits(shared.clockMinute)),
               ClockSeparator, TwoDigits(shared.clockSecond));
    WriteAt(text, AttrWhite, {shared.clockX, shared.clockY});
}

// 55 ms more; the clock is carried and drawn only on a tick that completes a second. The time
// counts on while the clock is off, and the last text drawn stays on screen.
void AdvanceClock() {
    shared.clockMillis = static_cast<uint16_t>(shared.clockMillis + ClockMillisPerTick);
    if (shared.clockMillis < MillisPerSecond)
        return;
    shared.clockMillis = static_cast<uint16_t>(shared.clockMillis - MillisPerSecond);
    CarrySecond();
    if (shared.clockOn.load())
        DrawClock();
}

// One step every moveDelay ticks while the symbol moves; the count keeps its value while not.
void StepSymbolWhenDue() {
    if (!shared.symbolOn.load())
        return;
    ++shared.moveTicks;
    if (shared.moveTicks < shared.moveDelay.load())
        return;
    shared.moveTicks = 0;
    MoveSymbol();
}

// One step once the count passes the period of the current speed; the count keeps its value
// while the line is off. The speed is an index into the table, so it is checked as one.
void StepLineWhenDue() {
    if (!shared.lineOn.load())
        return;
    ++shared.lineTicks;
    const uint16_t speed = CheckRange(shared.lineSpeed.load(), MinLineSpeed, MaxLineSpeed);
    if (shared.lineTicks <= LinePeriodTicks[speed])
        return;
    shared.lineTicks = 0;
    ShiftRunningLine();
}

}  // namespace

// The clock's only formatter; called inside the tick handler, so it builds its text on the stack.
Text TwoDigits(uint16_t n) {
    const Text digits = NumberText(n, 0);
    return n < 10 ? Concat("0"_cp866, digits) : digits;
}

// Vector 08h, entered on every tick with interrupts masked (the take-over installs it after the
// symbol's first step, with oldTickHandler set). The order is fixed: the slice's count, the
// clock, the symbol, the line, and last the previous handler, which keeps the BIOS tick count and
// acknowledges the interrupt. Nothing here allocates, locks or uses the console.
void TickHandler() {
    ++shared.sliceTicks;  // 65535 + 1 gives 0
    AdvanceClock();
    StepSymbolWhenDue();
    StepLineWhenDue();
    shared.oldTickHandler();
}
