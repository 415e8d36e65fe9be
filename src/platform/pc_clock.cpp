// The PC's time of the virtual and browser PCs: see pc_clock.h.

#include "platform/pc_clock.h"

#include "platform/interrupt_controller.h"
#include "platform/platform_internal.h"

namespace {

constexpr uint64_t MicrosInSecond = 1'000'000;
constexpr uint64_t HundredthsInDay = 24ull * 60 * 60 * 100;
// A PC's keyboard controller holds one byte and the keyboard 16; this holds what a burst of keys
// from a test or a page may bring at once, and drops beyond.
constexpr uint16_t ControllerCapacity = 256;

struct Clock {
    uint64_t now = 0;
    uint64_t nextTickAt = CyclesPerTick;
    uint64_t ticksRaised = 0;
    TimeOfDay atPowerOn{};
    KeySchedule keys{nullptr, nullptr};

    uint8_t queue[ControllerCapacity] = {};
    uint16_t head = 0;
    uint16_t count = 0;
    uint8_t port60 = 0;
    bool awaitingAcknowledge = false;
};

Clock pcClock;

bool EarliestKey(uint64_t& at) {
    return pcClock.keys.earliest != nullptr && pcClock.keys.earliest(at);
}

// The controller latches its next byte once the last one has been acknowledged.
void LatchNextKey() {
    if (pcClock.awaitingAcknowledge || pcClock.count == 0)
        return;
    pcClock.port60 = pcClock.queue[pcClock.head];
    pcClock.head = static_cast<uint16_t>((pcClock.head + 1) % ControllerCapacity);
    --pcClock.count;
    pcClock.awaitingAcknowledge = true;
    RaiseInterrupt(Vector::Keyboard);
}

void Queue(uint8_t scanCode) {
    if (pcClock.count == ControllerCapacity)
        return;
    pcClock.queue[(pcClock.head + pcClock.count) % ControllerCapacity] = scanCode;
    ++pcClock.count;
}

void RaiseTick() {
    pcClock.nextTickAt += CyclesPerTick;
    ++pcClock.ticksRaised;
    RaiseInterrupt(Vector::Timer);
}

}  // namespace

void PowerOnClock(TimeOfDay atPowerOn, KeySchedule keys) {
    pcClock = Clock{};
    pcClock.atPowerOn = atPowerOn;
    pcClock.keys = keys;
}

uint64_t ClockCycles() {
    return pcClock.now;
}
uint64_t ClockTicks() {
    return pcClock.ticksRaised;
}
uint64_t ClockNextTickAt() {
    return pcClock.nextTickAt;
}

uint64_t ClockNextEventAt() {
    uint64_t at = pcClock.nextTickAt;
    uint64_t key = 0;
    if (EarliestKey(key) && key < at)
        at = key;
    return at;
}

void ClockAdvance() {
    const uint64_t at = ClockNextEventAt();
    if (at > pcClock.now)
        pcClock.now = at;
    for (uint64_t key = 0; EarliestKey(key) && key <= pcClock.now;)
        Queue(pcClock.keys.takeEarliest());
    if (pcClock.nextTickAt <= pcClock.now)
        RaiseTick();
    LatchNextKey();
}

void ClockTickNow() {
    pcClock.now = pcClock.nextTickAt;
    RaiseTick();
}

void ClockMoveTo(uint64_t cycle) {
    if (cycle > pcClock.now)
        pcClock.now = cycle;
}

void ControllerTakes(uint8_t scanCode) {
    Queue(scanCode);
    LatchNextKey();
}

uint8_t ControllerPort60() {
    return pcClock.port60;
}

// The hook of interrupt_controller.h, the same for both PCs: called by the end of the keyboard's
// interrupt, inside its handler, the controller latches its next byte.
void KeyboardAcknowledged() {
    pcClock.awaitingAcknowledge = false;
    LatchNextKey();
}

// In two parts, so that no time overflows.
uint64_t MicrosAtCycle(uint64_t cycle) {
    return cycle / TimerInputHz * MicrosInSecond +
           cycle % TimerInputHz * MicrosInSecond / TimerInputHz;
}

uint64_t CycleAtMicros(uint64_t micros) {
    return micros / MicrosInSecond * TimerInputHz +
           micros % MicrosInSecond * TimerInputHz / MicrosInSecond;
}

// A microsecond is 1.19 cycles, so this is one or two microseconds after the cycle's own.
uint64_t FirstMicrosAfter(uint64_t cycle) {
    uint64_t micros = MicrosAtCycle(cycle);
    while (CycleAtMicros(micros) <= cycle)
        ++micros;
    return micros;
}

TimeOfDay TimeOfDayAtHundredths(uint64_t hundredths) {
    const uint64_t t = hundredths % HundredthsInDay;
    return TimeOfDay{static_cast<uint16_t>(t / 360000), static_cast<uint16_t>(t / 6000 % 60),
                     static_cast<uint16_t>(t / 100 % 60), static_cast<uint16_t>(t % 100)};
}

TimeOfDay ClockTimeOfDay() {
    const TimeOfDay& s = pcClock.atPowerOn;
    const uint64_t start =
        ((uint64_t{s.hour} * 60 + s.minute) * 60 + s.second) * 100 + s.hundredths;
    return TimeOfDayAtHundredths(start + pcClock.now * 100 / TimerInputHz);
}

uint32_t BiosTicksAtTimeOfDay(TimeOfDay t) {
    const uint64_t seconds = (uint64_t{t.hour} * 60 + t.minute) * 60 + t.second;
    const uint64_t hundredths = seconds * 100 + t.hundredths;
    return static_cast<uint32_t>(hundredths * TimerInputHz / 100 / CyclesPerTick);
}
