#include "workers/search_thread.h"

#include <cmath>
#include <cstdint>

#include "base/checks.h"
#include "platform/platform.h"
#include "screen/layout.h"
#include "screen/screen.h"
#include "state/conditions.h"
#include "state/shared_state.h"
#include "state/trace.h"
#include "workers/prime_buffer.h"
#include "workers/worker_state.h"

namespace {

// The search ends here: the next candidate would not fit a signed 32-bit number.
constexpr int32_t LastCandidate = INT32_MAX;

void DrawLabel(ThreadState state) {
    WriteAt(StateLabel(state), AttrWhite, {.column = StateLabelColumn, .row = SearchLabelRow});
}

// The largest r with r * r <= n, for n >= 0. The square root in double precision is within one of
// it for every 32-bit n and the two corrections make it exact. The squares are 64-bit because
// (r + 1)^2 can pass the 32-bit range: 46,341^2 is above 2^31 - 1.
int32_t IntegerSquareRoot(int32_t n) {
    int64_t r = static_cast<int64_t>(std::sqrt(static_cast<double>(n)));
    while (CheckedMul(r, r) > n)
        --r;
    while (CheckedMul(CheckedAdd<int64_t>(r, 1), CheckedAdd<int64_t>(r, 1)) <= n)
        ++r;
    return Narrow<int32_t>(r);
}

}  // namespace

// Called by the search step for every candidate. The root and the divisor are 32-bit, which is
// right for every signed 32-bit n (the root is at most 46,340). Every integer from 2 to the root
// is tried, odd and even alike, and nothing is kept from earlier calls: the demonstration shows
// how the plain method slows down as the numbers grow.
bool IsPrime(int32_t n) {
    if (n <= 1)
        return false;
    const int32_t root = IntegerSquareRoot(n);
    for (int32_t divisor = 2; divisor <= root; ++divisor) {
        if (n % divisor == 0)
            return false;
    }
    return true;
}

// Called by the dispatcher while the search slice lasts. The state is read once for the label and
// the stop test; every write of it is a compare-and-swap, so an F1 that lands between that read and
// the write wins. A step that has begun to search finishes: it stores its prime and pauses.
void SearchStep() {
    const ThreadState state = shared.searchState.load();
    DrawLabel(state);
    if (state == ThreadState::Stopped)
        return;

    // A full buffer makes the thread wait. So does the end of the search: once the last candidate
    // has been examined there is nothing left to find, and every later step waits, gives up its
    // slice and leaves the candidate where it is, which never overflows.
    // The buffer is full at the run's size (the original's 15). With the lab's yield off the
    // thread keeps its slice, waiting, and the dispatcher calls it again at the next interrupt.
    if (shared.bufferCount >= conditions.bufferSize || shared.candidate >= LastCandidate) {
        if (conditions.yield) {
            TraceGiveUp(shared.bufferCount >= conditions.bufferSize ? SliceEnding::BufferFull
                                                                    : SliceEnding::SearchEnd);
            shared.sliceTicks.store(YieldMark);
        }
        DrawLabel(ChangeStateUnlessToggled(shared.searchState, state, ThreadState::Waiting));
        return;
    }

    // A waiting thread that finds room again becomes active: the state first, then its label. The
    // output thread does it the other way round; both orders are the original program's, and
    // either ends with the label showing the state. Here an F1 that lands between the change and
    // the label leaves "Активен" in view over a stopped thread until its next step draws its label
    // again; the output thread's order puts its label right within the step.
    if (ChangedUnlessToggled(shared.searchState, ThreadState::Waiting, ThreadState::Active)) {
        DrawLabel(ThreadState::Active);
    }

    do {
        ++shared.candidate;
    } while (!IsPrime(shared.candidate) && shared.candidate < LastCandidate);
    // The last candidate is never stored, whatever the test said of it.
    if (shared.candidate >= LastCandidate)
        return;

    AppendPrime(shared.candidate);
    TracePrimeStored(shared.candidate);
    ShowMeterAndPause();
}
