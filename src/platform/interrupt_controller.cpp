// The interrupt controller and the processor's interrupt flag: how an interrupt gets from a
// device to its handler, on every PC.
//
// On the PC a device does not call the processor. It raises its line (IRQ0 the timer, IRQ1 the
// keyboard) on the interrupt controller, which latches the request in its request register, a
// bit for each line (LineBit). The processor looks at the controller between two instructions;
// if its interrupt flag allows it (STI, not CLI) it takes the highest pending line, clears that
// request, masks interrupts itself and runs the line's vector. The handler ends with an
// acknowledgement (EOI), after which the device may raise the line again.
//
// Three facts of that path shape everything that the system's code may assume:
// - A line holds one request. Ticks that come while the processor has interrupts masked merge
//   into one: the handler runs once, however long the mask lasted. (The keyboard never loses a
//   byte this way: its controller keeps the next byte until the last one is acknowledged.)
// - Masking defers, it never drops: a request that comes while masked is taken the moment the
//   mask ends, before the next instruction of the code that unmasked.
// - A handler runs masked, so handlers never nest, and code that masks can nest its masks: only
//   the outermost restore unmasks.
//
// The halt (HLT) stops the processor until an interrupt comes: a flow with nothing to do until a
// tick or a key halts, the interrupt's handler runs, and the halt returns after it. Each PC
// supplies only the sleep itself; which interrupt ends a halt, and that one taken just before it
// ends it too, is decided here.
//
// How the words are kept. The same words serve a processor that is interrupted for real (the
// terminal PC, where a POSIX signal handler is the interrupt and can run between any two
// instructions of the main flow) and one that decides itself when a device speaks (the virtual and
// browser PCs). Only the main flow and the handlers that interrupt it ever touch them, never a
// second core, so the sole danger is the compiler: a handler must see the words as the main flow's
// program order left them. Hence relaxed atomics (each load and store one instruction, which a
// signal cannot split, and lock-free, so safe in a handler), and a compiler barrier (a signal
// fence, no instruction) where an order matters: after the flag is set and before it is cleared, so
// that no access of a masked stretch of code is moved out of it.

#include "platform/interrupt_controller.h"

#include <atomic>
#include <cstdint>

#include "platform/platform_internal.h"

namespace {

std::atomic<bool> masked{false};  // the processor's flag: CLI sets it, STI clears it
std::atomic<uint8_t> pending{0};  // the controller's request register, one bit a line
std::atomic<bool> takenSinceHalt{false};

static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<uint8_t>::is_always_lock_free);

void CompilerBarrier() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

void Mask() {
    masked.store(true, std::memory_order_relaxed);
    CompilerBarrier();
}

void Unmask() {
    CompilerBarrier();
    masked.store(false, std::memory_order_relaxed);
    CompilerBarrier();
}

// The processor enters the line's handler. The flag is already set, and the PC is told first
// (the browser PC records how late a tick's handler began). The halt learns that an interrupt was
// taken before the handler runs, so that a handler which ends the run has still counted.
void Enter(Vector line) {
    InterruptWillRun(line);
    takenSinceHalt.store(true, std::memory_order_relaxed);
    RunVector(line);
}

// Called with the flag set, which stays set: takes every pending line, the highest first, and
// looks again after each handler, as the controller grants the highest request at each
// acknowledgement. A line's bit is cleared just before its handler runs: a request that comes
// meanwhile (a signal between the load and the clear) merges into this one, and one that comes
// during the handler waits for the next round.
void TakePendingMasked() {
    for (uint8_t lines = pending.load(std::memory_order_relaxed); lines != 0;
         lines = pending.load(std::memory_order_relaxed)) {
        for (Vector line : LinesByPriority) {
            if ((lines & LineBit(line)) != 0) {
                pending.fetch_and(static_cast<uint8_t>(~LineBit(line)), std::memory_order_relaxed);
                Enter(line);
                break;
            }
        }
    }
}

// With interrupts unmasked: every pending line is taken, the flag set around the handlers. A
// request may come between the test and the mask; it is in pending and taken all the same.
// Called with the flag clear; leaves it clear.
void TakePendingUnmasked() {
    while (pending.load(std::memory_order_relaxed) != 0) {
        Mask();
        TakePendingMasked();
        Unmask();
    }
}

}  // namespace

// ---- The devices' side ----

// Called by a PC's devices, on the terminal PC in a signal handler. The bit is set first: with
// interrupts masked the request then only waits. Unmasked, the handler runs now, on the flow that
// was interrupted (the signal's own handler, or the virtual PC's clock).
void RaiseInterrupt(Vector line) {
    RequestInterrupt(line);
    TakePendingInterrupts();
}

void RequestInterrupt(Vector line) {
    pending.fetch_or(LineBit(line), std::memory_order_relaxed);
}

bool InterruptPending(Vector line) {
    return (pending.load(std::memory_order_relaxed) & LineBit(line)) != 0;
}

// Inside a handler, or in a masked stretch, it is one load: the requests wait for the unmask.
void TakePendingInterrupts() {
    if (!masked.load(std::memory_order_relaxed))
        TakePendingUnmasked();
}

// Called by the BIOS handlers at the end of an interrupt (EOI): the handler is done with its line.
// A line's request is taken again whenever it is raised, so the timer's needs nothing more; the
// keyboard's controller holds its next byte until the last one is acknowledged, so that none is
// overwritten in port 60h before a handler has read it, and is told now.
void AcknowledgeInterrupt(Vector line) {
    if (line == Vector::Keyboard)
        KeyboardAcknowledged();
}

// ---- The processor's side: the platform interface ----

// CLI. Inside a handler, or already masked, it is one load and returns false, so the caller's
// RestoreInterrupts does nothing and only the outermost mask unmasks. Between the load and the
// store a handler may run to its end; it leaves the flag as it found it (clear).
bool DisableInterrupts() {
    if (masked.load(std::memory_order_relaxed))
        return false;
    Mask();
    return true;
}

// STI when they were enabled, and then what came meanwhile is taken, as the PC takes a pending
// request right after STI. The flag is cleared before pending is read: a request that comes after
// the clear is taken by its own device's raise at once, and one before it is in pending. (Reading
// pending first would lose a request that came between the read and the clear until the next
// unmasking.)
void RestoreInterrupts(bool wereEnabled) {
    if (!wereEnabled)
        return;
    Unmask();
    TakePendingUnmasked();
}

// The halt. An interrupt taken at any time since the previous return counts, so a flow that
// tests a condition and then halts never misses the interrupt that changed it in between: the
// halt returns at once. So does one pending from a masked stretch just before: it is taken here.
//
// A halt with interrupts masked takes them too: the flag is cleared while the processor sleeps
// and set again before the halt returns, as STI; HLT; CLI would do. The PC's CLI; HLT would hang
// for good instead, waking for nothing but a non-maskable interrupt; no code of the system halts
// masked, and a future one that did should be slowed by a tick, not hung. Every PC keeps this
// rule, so the tests run the one that ships.
//
// The flag is cleared only around sleep, which a PC whose interrupts come by themselves makes
// atomic with the test before it (a request that comes after the test keeps the sleep from
// beginning): no handler ever finds the flag clear in the masked code around the halt.
void HaltUntilInterrupt(void (*sleep)()) {
    const bool wasMasked = masked.load(std::memory_order_relaxed);
    Mask();
    for (;;) {
        TakePendingMasked();
        if (takenSinceHalt.exchange(false, std::memory_order_relaxed))
            break;
        Unmask();
        sleep();
        Mask();
    }
    CompilerBarrier();
    masked.store(wasMasked, std::memory_order_relaxed);
}

bool InterruptsUnmasked() {
    return !masked.load(std::memory_order_relaxed);
}

// A RestoreInterrupts of a mask taken before clears the flag but finds nothing to take, and the
// PC raises no line any more.
void MaskInterruptsForGood() {
    Mask();
    pending.store(0, std::memory_order_relaxed);
}

void ResetInterruptController() {
    masked.store(false, std::memory_order_relaxed);
    pending.store(0, std::memory_order_relaxed);
    takenSinceHalt.store(false, std::memory_order_relaxed);
}
