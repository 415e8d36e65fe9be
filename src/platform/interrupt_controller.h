// The interrupt controller and the processor's interrupt flag, written once for every PC.
//
// A PC's devices (the interval timer, the keyboard controller) only raise their line here, and
// each PC supplies the processor's sleep for the halt; what is pending, what is masked, what is
// taken when, and in which order, is decided in interrupt_controller.cpp alone. The platform
// interface's DisableInterrupts and RestoreInterrupts are defined there too. Only code in
// src/platform includes this.
//
// Every function here may run inside an interrupt handler, and on the terminal PC inside a signal
// handler: none allocates, locks or touches stdio.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// ---- The lines ----

// The controller's two lines, named by the vectors they are sent as (the BIOS has the controller
// send IRQn as vector 08h + n), in the order the controller grants them: IRQ0 first.
constexpr Vector LinesByPriority[] = {Vector::Timer, Vector::Keyboard};

// A line's bit in a register of requests, bit n for IRQn: the controller's pending register, and
// the terminal PC's requests from its device threads.
constexpr uint8_t LineBit(Vector line) {
    return static_cast<uint8_t>(
        1u << (static_cast<unsigned>(line) - static_cast<unsigned>(Vector::Timer)));
}
static_assert(LineBit(Vector::Timer) == 0x01 && LineBit(Vector::Keyboard) == 0x02);

// ---- What a PC's devices call ----

// A device raises its line: the request is latched in the line's pending bit and taken at once
// unless interrupts are masked. The clock and keyboard controller of the virtual and browser PCs
// (pc_clock.h) raise their lines this way.
void RaiseInterrupt(Vector line);

// The same request, only latched: the processor takes it at its next TakePendingInterrupts. For a
// PC whose devices' requests are handed over first and taken after (the terminal PC: in its
// signal handler, and in the halt).
void RequestInterrupt(Vector line);

// The processor's look at its request line between two instructions: with interrupts unmasked,
// every pending line is taken, IRQ0 before IRQ1.
void TakePendingInterrupts();

// Whether the line's request is latched and not yet taken: a request now would merge into it.
bool InterruptPending(Vector line);

// ---- The processor ----

// The halt, with the PC's own sleep: sleep returns once a device may have raised a line (it may
// return early; the halt then sleeps again). Returns once an interrupt has been taken since the
// previous return. Each PC's WaitForInterrupt calls it.
void HaltUntilInterrupt(void (*sleep)());

// Whether the processor would take an interrupt now.
bool InterruptsUnmasked();

// Interrupts masked for good with nothing pending: the orderly end, once nothing more is to run.
void MaskInterruptsForGood();

// Power on: unmasked, nothing pending, nothing taken.
void ResetInterruptController();

// ---- What each PC supplies ----

// Called as the processor enters a handler, with interrupts masked, right before the vector's
// handler runs. Async-signal-safe.
void InterruptWillRun(Vector line);

// Called by the end of the keyboard's interrupt (AcknowledgeInterrupt), inside its handler: the
// byte in port 60h has been taken, and the PC's keyboard controller may latch its next one.
// Async-signal-safe.
void KeyboardAcknowledged();
