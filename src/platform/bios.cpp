// The emulated BIOS: the tick count at 0040:006Ch and the first handlers of vectors 08h and 09h.

#include <atomic>

#include "platform/platform_internal.h"

namespace {

std::atomic<uint32_t> tickCount{0};
std::atomic<InterruptHandler> vectors[2];

static_assert(std::atomic<uint32_t>::is_always_lock_free);
static_assert(std::atomic<InterruptHandler>::is_always_lock_free);

std::atomic<InterruptHandler>& Slot(Vector vector) {
    return vectors[vector == Vector::Timer ? 0 : 1];
}

InterruptHandler BiosHandler(Vector vector) {
    return vector == Vector::Timer ? BiosTimerHandler : BiosKeyboardHandler;
}

}  // namespace

uint32_t BiosTickCount() {
    return tickCount.load();
}
void SetBiosTickCount(uint32_t ticks) {
    tickCount.store(ticks % TicksPerDay);
}

uint32_t ReadTickCount() {
    return tickCount.load();
}

// Vector 08h's first entry: one more tick since midnight, back to 0 at midnight, then EOI.
void BiosTimerHandler() {
    const uint32_t next = tickCount.load() + 1;
    tickCount.store(next >= TicksPerDay ? 0 : next);
    AcknowledgeInterrupt(Vector::Timer);
}

// Vector 09h's first entry: takes the byte from port 60h, then EOI. The program keeps no keyboard
// buffer of its own, so the key goes no further.
void BiosKeyboardHandler() {
    (void)ReadPort(Port::KeyboardData);
    AcknowledgeInterrupt(Vector::Keyboard);
}

InterruptHandler GetVector(Vector vector) {
    return Slot(vector).load();
}
void SetVector(Vector vector, InterruptHandler handler) {
    Slot(vector).store(handler);
}

void ResetVectors() {
    SetVector(Vector::Timer, BiosTimerHandler);
    SetVector(Vector::Keyboard, BiosKeyboardHandler);
}

bool GiveBackVectors() {
    bool taken = false;
    for (Vector vector : {Vector::Timer, Vector::Keyboard}) {
        if (GetVector(vector) != BiosHandler(vector)) {
            SetVector(vector, BiosHandler(vector));
            taken = true;
        }
    }
    return taken;
}

void RunVector(Vector vector) {
    const InterruptHandler handler = GetVector(vector);
    if (handler != nullptr)
        handler();
}
