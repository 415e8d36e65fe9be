// The floor of the benchmark's processor-time figures: the least that any program costs which
// shows the timer's tick in a terminal. It wakes at the 8253's rate (18.2065 Hz, a tick of
// 65,536 / 1,193,182 s) on absolute deadlines of the monotonic clock, as the program's halt
// does, and writes 40 bytes into its terminal each time (about what a tick's frame is), with the
// same timer slack as the program's flows and the terminal in raw mode as the program sets it.
// run_bench.py runs it beside the program, in the same
// pseudo-terminal layer and the same minutes, and divides the program's processor time by its.
// It runs until it is killed.

#include <sys/prctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>

namespace {

constexpr uint64_t NanosPerSecond = 1'000'000'000;
constexpr uint64_t TimerInputHz = 1'193'182;
constexpr uint64_t CyclesPerTick = 65'536;
// Tick k falls due k x 65,536 / 1,193,182 s after the start, in whole and remaining parts so
// that no product overflows.
constexpr uint64_t TickNanosWhole = CyclesPerTick * NanosPerSecond / TimerInputHz;
constexpr uint64_t TickNanosRemainder = CyclesPerTick * NanosPerSecond % TimerInputHz;

timespec AsTimespec(uint64_t nanos) {
    return timespec{static_cast<time_t>(nanos / NanosPerSecond),
                    static_cast<long>(nanos % NanosPerSecond)};
}

}  // namespace

int main() {
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    termios raw{};
    if (tcgetattr(STDOUT_FILENO, &raw) == 0) {
        cfmakeraw(&raw);
        tcsetattr(STDOUT_FILENO, TCSANOW, &raw);
    }
    // A cursor move and text, as a frame of the clock and the running line would be.
    constexpr char Frame[] = "\x1b[;9H\x1b[P\x1b[71C\x1b[94m*\x1b[3;40H\x1b[97mAktiv\x1b[4X";
    static_assert(sizeof Frame - 1 == 40);
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    const uint64_t poweredOn =
        static_cast<uint64_t>(start.tv_sec) * NanosPerSecond + static_cast<uint64_t>(start.tv_nsec);
    for (uint64_t k = 1;; ++k) {
        const uint64_t due = poweredOn + k * TickNanosWhole + k * TickNanosRemainder / TimerInputHz;
        const timespec until = AsTimespec(due);
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) != 0) {
        }
        if (write(STDOUT_FILENO, Frame, sizeof Frame - 1) < 0)
            return 1;
    }
}
