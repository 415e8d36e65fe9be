// What both workers share about their states: the labels they show at column 40 of their rows,
// and the change of state that never undoes a key's toggle.
#pragma once

#include <cstdint>

#include "base/text.h"
#include "platform/platform.h"
#include "screen/layout.h"
#include "state/conditions.h"
#include "state/shared_state.h"
#include "workers/prime_buffer.h"

// Each label is 11 characters, so each covers the one before it completely.
inline constexpr Text ActiveLabel = "Активен    "_cp866;
inline constexpr Text WaitingLabel = "Ожидание   "_cp866;
inline constexpr Text StoppedLabel = "Остановлен "_cp866;

// The label of a state.
constexpr const Text& StateLabel(ThreadState state) {
    switch (state) {
        case ThreadState::Active:
            return ActiveLabel;
        case ThreadState::Waiting:
            return WaitingLabel;
        case ThreadState::Stopped:
            break;
    }
    return StoppedLabel;
}

// Called by the workers when they change their own state. The key handler can toggle the state
// between the worker's read of it and this write (F1, F2); the write is then dropped, so the key
// wins. Gives the state in force afterwards. Lock-free: one compare-and-swap on the state byte.
inline ThreadState ChangeStateUnlessToggled(SharedAtomic<ThreadState>& state, ThreadState from,
                                            ThreadState to) {
    ThreadState seen = from;
    return state.compare_exchange_strong(seen, to) ? to : seen;
}

// The same, for a change that is made only from one given state: true when the state was still
// from and is now to.
inline bool ChangedUnlessToggled(SharedAtomic<ThreadState>& state, ThreadState from,
                                 ThreadState to) {
    ThreadState seen = from;
    return state.compare_exchange_strong(seen, to);
}

// Called by both workers at the end of a piece of work: the meter after the change of the count
// (of the run's buffer size), then the pause that paces the steps.
inline void ShowMeterAndPause() {
    ShowFillMeter(conditions.bufferSize, shared.bufferCount, FillMeterAt);
    Delay(PausePerPrimeMillis);
}
