// The video adapter: a thread that shows video memory in the terminal at the refresh rate of VGA
// text mode. Each frame sends only what changed since the frame before, in one write. The thread
// alone writes to the terminal while the program runs, so no flow of the processor ever waits
// for a slow terminal: a frame that takes long only makes the next ones come later, each bringing
// the terminal up to date.

#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/platform_internal.h"
#include "platform/terminal/terminal.h"

namespace {

constexpr long SecondNanos = static_cast<long>(NanosPerSecond);
constexpr long FramePeriodNanos = static_cast<long>(NanosPerSecond / DisplayRefreshHz);
// How long a hold waits for a frame that is being written; a terminal that does not take its
// bytes in this time is left to finish on its own.
constexpr int HoldWaitMillis = 200;
constexpr int JoinWaitMillis = 300;

enum class Run : uint8_t { Showing, Held, Stopped };

std::atomic<Run> run{Run::Showing};
std::atomic<bool> writing{false};
std::atomic<bool> redrawAll{true};
std::atomic<bool> resized{true};

static_assert(std::atomic<Run>::is_always_lock_free);

// The display thread's own storage.
struct Adapter {
    int fd = -1;
    TerminalSpeech speech;
    Frame shown;
    Frame next;
    bool haveShown = false;
    bool tooSmall = false;
    int columns = ScreenColumns;
    char bytes[MaxFrameBytes];
};

Adapter adapter;
pthread_t thread;
bool threadStarted = false;

void Snapshot(Frame& frame) {
    for (uint16_t i = 0; i < VideoMemoryBytes; ++i)
        frame.cells[i] = PeekVideo(i);
    frame.cursorShape = CursorShape();
    frame.cursorX = ConsoleCursorX();
    frame.cursorY = ConsoleCursorY();
}

// The terminal's size; a descriptor that is no terminal (a test's pipe) counts as large enough.
void MeasureTerminal() {
    winsize size{};
    if (ioctl(adapter.fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
        adapter.tooSmall = false;
        adapter.columns = ScreenColumns;
        return;
    }
    adapter.tooSmall = size.ws_col < ScreenColumns || size.ws_row < ScreenRows;
    adapter.columns = size.ws_col;
}

// Writes the frame unless the display is held or stopped. The flag and the test are made in this
// order, and a hold sets its flag before it looks at `writing`, so either the hold sees this
// write under way and waits for it, or this write sees the hold and is not made.
bool WriteFrame(size_t length) {
    writing.store(true);
    if (run.load() != Run::Showing) {
        writing.store(false);
        return false;
    }
    const char* p = adapter.bytes;
    while (length > 0) {
        const ssize_t n = write(adapter.fd, p, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        p += n;
        length -= static_cast<size_t>(n);
    }
    writing.store(false);
    return true;
}

void ShowFrame() {
    if (resized.exchange(false)) {
        MeasureTerminal();
        redrawAll.store(true);
    }
    const bool whole = redrawAll.exchange(false) || !adapter.haveShown;
    if (adapter.tooSmall) {
        if (whole &&
            !WriteFrame(RenderTooSmallNotice(adapter.columns, adapter.speech, adapter.bytes))) {
            redrawAll.store(true);
        }
        adapter.haveShown = false;
        return;
    }
    Snapshot(adapter.next);
    const size_t length =
        RenderFrame(whole ? nullptr : &adapter.shown, adapter.next, adapter.speech, adapter.bytes);
    if (length == 0)
        return;
    if (CursorStyleSent(adapter.next.cursorShape))
        NoteCursorStyled();  // before the write, so that a give-back meanwhile undoes it
    if (WriteFrame(length)) {
        adapter.shown = adapter.next;
        adapter.haveShown = true;
    } else {
        redrawAll.store(true);
    }
}

void AddNanos(timespec& t, long nanos) {
    t.tv_nsec += nanos;
    while (t.tv_nsec >= SecondNanos) {
        t.tv_nsec -= SecondNanos;
        ++t.tv_sec;
    }
}

bool Before(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

void* DisplayThread(void*) {
    timespec due{};
    clock_gettime(CLOCK_MONOTONIC, &due);
    while (run.load() != Run::Stopped) {
        if (run.load() == Run::Showing)
            ShowFrame();
        AddNanos(due, FramePeriodNanos);
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (Before(due, now))
            due = now;  // frames missed are dropped, not caught up one by one
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
        }
    }
    return nullptr;
}

}  // namespace

void StartDisplay(int fd, const TerminalSpeech& speech) {
    adapter.fd = fd;
    adapter.speech = speech;
    adapter.haveShown = false;
    resized.store(true);
    run.store(Run::Showing);
    threadStarted = StartDeviceThread(&thread, DisplayThread);
}

bool HoldDisplay() {
    Run expected = Run::Showing;
    run.compare_exchange_strong(expected, Run::Held);
    constexpr timespec OneMilli{0, 1'000'000};
    for (int waited = 0; writing.load() && waited < HoldWaitMillis; ++waited) {
        nanosleep(&OneMilli, nullptr);
    }
    return writing.load();
}

void ReleaseDisplay() {
    redrawAll.store(true);
    Run expected = Run::Held;
    run.compare_exchange_strong(expected, Run::Showing);
}

void DisplayResized() {
    resized.store(true);
}

void StopDisplay() {
    run.store(Run::Stopped);
    if (threadStarted && JoinDeviceThread(thread, JoinWaitMillis))
        threadStarted = false;
}
