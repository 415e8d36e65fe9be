// The video adapter: a thread that shows video memory in the terminal, at most at the refresh
// rate of VGA text mode. It sleeps while nothing changes: the first write to video memory (or
// to the cursor) after a frame wakes it, and it renders at once unless a frame went out less than
// a refresh period ago. Each frame sends only what changed since the frame before, in one write.
// The thread alone writes to the terminal while the program runs, so no flow of the processor
// ever waits for a slow terminal: a frame that takes long only makes the next ones come later,
// each bringing the terminal up to date.

#include <linux/futex.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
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

// The display's wake-up word, a futex. Clean: the terminal shows the last frame; Dirty: something
// changed since; Sleeping: clean, and the display thread sleeps on the word until it changes.
enum : uint32_t { Clean = 0, Dirty = 1, Sleeping = 2 };
alignas(std::atomic_ref<uint32_t>::required_alignment) uint32_t wakeWord = Dirty;
static_assert(std::atomic_ref<uint32_t>::is_always_lock_free);

std::atomic_ref<uint32_t> Wake() {
    return std::atomic_ref<uint32_t>(wakeWord);
}

// Sleeps while the word holds value; returns at once when it no longer does.
void FutexWait(uint32_t value) {
    syscall(SYS_futex, &wakeWord, FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
}

void FutexWakeOne() {
    syscall(SYS_futex, &wakeWord, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

// The display thread's own storage.
struct Adapter {
    int fd = -1;
    RendererState renderer;
    Frame next;
    bool tooSmall = false;
    bool noticeShown = false;
    int columns = ScreenColumns;
    char bytes[MaxFrameBytes];
};

Adapter adapter;
pthread_t thread;
bool threadStarted = false;

void Snapshot(Frame& frame) {
    CopyVideoMemory(frame.cells.data());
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
    } else {
        adapter.tooSmall = size.ws_col < ScreenColumns || size.ws_row < ScreenRows;
        adapter.columns = size.ws_col;
    }
    SetTerminalColumns(adapter.renderer, adapter.columns);
}

// Writes the frame unless the display is held or stopped; false when it did not go out whole.
// The flag and the test are made in this order, and a hold sets its flag before it looks at
// `writing`, so either the hold sees this write under way and waits for it, or this write sees
// the hold and is not made.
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
    return length == 0;
}

// A frame that did not reach the terminal whole leaves it in a state the renderer does not know:
// the next frame redraws the screen, one refresh period later.
void FrameLost() {
    ForgetTerminal(adapter.renderer);
    adapter.noticeShown = false;
    VideoChanged();
}

void ShowFrame() {
    if (resized.exchange(false)) {
        MeasureTerminal();
        redrawAll.store(true);
    }
    if (redrawAll.exchange(false)) {
        ForgetTerminal(adapter.renderer);
        adapter.noticeShown = false;
    }
    if (adapter.tooSmall) {
        if (!adapter.noticeShown) {
            adapter.noticeShown = true;
            if (!WriteFrame(RenderTooSmallNotice(adapter.renderer, adapter.columns, adapter.bytes)))
                FrameLost();
        }
        return;
    }
    Snapshot(adapter.next);
    const size_t length = RenderFrame(adapter.renderer, adapter.next, adapter.bytes);
    if (length != 0 && CursorStyleSent(adapter.next.cursorShape))
        NoteCursorStyled();  // before the write, so that a give-back meanwhile undoes it
    if (length != 0 && !WriteFrame(length))
        FrameLost();
}

void AddNanos(timespec& t, long nanos) {
    t.tv_nsec += nanos;
    while (t.tv_nsec >= SecondNanos) {
        t.tv_nsec -= SecondNanos;
        ++t.tv_sec;
    }
}

// Sleeps until something has changed since the last frame (or the display is to stop).
void WaitForChange() {
    for (;;) {
        uint32_t word = Wake().load();
        if (word == Dirty)
            return;
        if (word == Clean && !Wake().compare_exchange_strong(word, Sleeping))
            continue;
        FutexWait(Sleeping);
    }
}

void* DisplayThread(void*) {
    pthread_setname_np(pthread_self(), "display");  // for the benchmark's processor figures
    timespec due{};
    clock_gettime(CLOCK_MONOTONIC, &due);
    while (run.load() != Run::Stopped) {
        WaitForChange();
        // At most one frame a refresh period; a change after a quiet time goes out at once.
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
        }
        clock_gettime(CLOCK_MONOTONIC, &due);
        AddNanos(due, FramePeriodNanos);
        // Changes from here on make the next frame; those before are in this one.
        Wake().exchange(Clean);
        if (run.load() == Run::Showing)
            ShowFrame();
    }
    return nullptr;
}

}  // namespace

// Any flow, inside interrupt handlers too: one exchange, and a system call only when the display
// sleeps.
void VideoChanged() {
    if (Wake().exchange(Dirty) == Sleeping)
        FutexWakeOne();
}

void StartDisplay(int fd, ColourMode mode, const TerminalCapabilities& caps) {
    adapter.fd = fd;
    ResetRenderer(adapter.renderer, mode, caps);
    adapter.noticeShown = false;
    resized.store(true);
    // Given back by a stop during the take-over, it shows nothing until the terminal is taken
    // again.
    run.store(TerminalGivenBack() ? Run::Held : Run::Showing);
    VideoChanged();
    const int error = StartDeviceThread(&thread, DisplayThread);
    if (error != 0)
        StartFailed("не удалось запустить поток дисплея", "pthread_create", error);
    threadStarted = true;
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
    VideoChanged();
}

void DisplayResized() {
    resized.store(true);
    VideoChanged();
}

void StopDisplay() {
    run.store(Run::Stopped);
    VideoChanged();
    if (threadStarted && JoinDeviceThread(thread, JoinWaitMillis))
        threadStarted = false;
}
