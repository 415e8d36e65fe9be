// The terminal PC's interrupt lines: how a device thread raises IRQ0 or IRQ1 on the processor
// (the main thread), the processor's bell that wakes it from its halt, and the two signals by
// which a request interrupts the main flow. It calls only the interrupt controller. Only
// src/platform/terminal includes this.
#pragma once

#include <cstdint>

// ---- What the devices call

// Called by the keyboard thread once it has latched a byte: raises IRQ1 on the main thread.
void RaiseKeyboardInterrupt();
// Called by the timer thread when a tick fell due while the processor ran: raises IRQ0.
void RaiseTimerInterrupt();
// IRQ0's signal. The timer thread, which keeps every signal blocked, also waits for it as its own
// wake-up (timer.cpp): on the processor the handler drops what the program did not send itself.
int TimerInterruptSignal();
// Any flow (async-signal-safe): a processor asleep in its halt wakes and looks again, at the
// display's work among the rest. Costs a system call only when it sleeps.
void WakeProcessor();

// ---- The processor's side (timer.cpp's halt, and the start and the end)

// Called by StartInterrupts on the main thread, which becomes the processor: installs the two
// interrupt signals' handlers and unblocks them. Returns 0, or the error of sigaction.
int InstallInterruptHandlers();
// Puts back the interrupt signals' earlier handlers. Both stay blocked on the main thread, so a
// signal still pending is never taken. Async-signal-safe.
void RestoreInterruptHandlers();
// Called by the orderly end on the main thread: blocks the interrupt signals and masks interrupts
// for good; one still pending is never taken.
void BlockInterruptsForGood();

// On the processor's own flow: the lines the devices have raised, handed to the controller.
void TakeDeviceRequests();
// The halt's sleep on the bell. The halt reads the bell first (ReadBell), then looks at what is
// due; SleepOnBell then sleeps for the length given (ns, measured by the kernel) unless the bell
// was rung since that reading, and says how the sleep went.
enum class BellSleep : uint8_t {
    NotSlept,     // the bell was rung since it was read
    Woken,        // rung, or a signal, during the sleep
    WholeLength,  // slept the whole length
};
uint32_t ReadBell();
BellSleep SleepOnBell(uint32_t seen, uint64_t lengthNanos);
