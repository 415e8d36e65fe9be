// The PC's time as the virtual PC and the browser PC keep it: one model, written once for both.
//
// Time is counted in cycles of the timer's input clock (1,193,182 Hz) since power on, and it
// passes only in the processor's halts: each step of a halt moves it on to the next event, the
// timer's next tick (every 65,536 cycles) or the next key on the keyboard's schedule, and raises
// what falls due there, the tick before the key. While the processor computes between two halts,
// time stands. So a run is fixed by its command line, its time of day at power on and its keys with
// the times they come at, however fast or slow the processor that runs it: the virtual PC lets time
// run as fast as it can, and the browser PC holds each event back until the page's clock, at the
// speed the page chose, has reached it (browser/pc_time.h). The terminal PC keeps real time and
// does not use this.
//
// The keyboard controller is here too: it latches one byte at a time into port 60h and the next
// only once the keyboard's interrupt has been acknowledged. Each PC keeps its own schedule of keys
// to come (the virtual PC any number, the browser PC a fixed table) and lends it to the clock.
//
// Called by the virtual and browser PCs alone, on the processor's one flow; the controller's
// functions inside the keyboard's interrupt handler too. Fixed storage, no allocation.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// The keys to come, as the PC keeps them: in the order of their times, keys of one time in the
// order given.
struct KeySchedule {
    // The cycle of the earliest key to come; false when none is to come.
    bool (*earliest)(uint64_t& atCycle);
    // Takes the earliest key out and gives its byte.
    uint8_t (*takeEarliest)();
};

// Power on: time 0, the first tick at 65,536 cycles, the controller empty, the time of day at
// power on as given.
void PowerOnClock(TimeOfDay atPowerOn, KeySchedule keys);

// ---- Time ----

uint64_t ClockCycles();  // since power on
uint64_t ClockTicks();   // ticks raised since power on
uint64_t ClockNextTickAt();
// The earlier of the next tick and the earliest key to come.
uint64_t ClockNextEventAt();
// One step of a halt: time moves on to ClockNextEventAt() (never back), the keys due by then go to
// the keyboard controller, and the tick is raised if it has come; the controller latches its next
// byte. Raised interrupts are taken at once when interrupts are unmasked, as in a halt.
void ClockAdvance();
// Time moves on to the next tick at once and raises it, keys scheduled before it left to come: a
// test's tick.
void ClockTickNow();
// Time moves on to cycle, where no event lies before it (the caller has taken them).
void ClockMoveTo(uint64_t cycle);

// ---- The keyboard controller ----

// A byte from the keyboard now: latched into port 60h, with the keyboard's interrupt raised, once
// the byte before has been acknowledged. Beyond what the controller holds, bytes are dropped.
void ControllerTakes(uint8_t scanCode);
uint8_t ControllerPort60();
// The end of the keyboard's interrupt latches the next byte: this clock supplies the controller's
// hook KeyboardAcknowledged (interrupt_controller.h) for both PCs.

// ---- Conversions, the same on both PCs to the cycle ----

// Whole microseconds at a cycle, cut: what MicrosSincePowerOn gives.
uint64_t MicrosAtCycle(uint64_t cycle);
// The cycle at a time in whole microseconds, cut, as a key script's times are taken.
uint64_t CycleAtMicros(uint64_t micros);
// The first time in whole microseconds whose cycle lies after cycle: where a key pressed now is
// taken at the earliest, so that a replay taking the key at that time takes it in the same halt.
uint64_t FirstMicrosAfter(uint64_t cycle);
// A time of day from hundredths of a second after midnight, within one day: a run's seed.
TimeOfDay TimeOfDayAtHundredths(uint64_t hundredths);
// The time of day now: the one at power on and the time since.
TimeOfDay ClockTimeOfDay();
// The BIOS tick count at a time of day.
uint32_t BiosTicksAtTimeOfDay(TimeOfDay t);
