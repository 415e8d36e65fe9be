// The video adapter: its video memory, and the display that shows it in the terminal, at most at
// the refresh rate of VGA text mode, with no thread of its own. Its work is done by a flow that is
// awake anyway: by the processor in its halt, right after an interrupt's handler and the flows it
// woke have gone back to waiting, and by the timer thread while the processor runs a long stretch
// without a halt. So a tick that changes cells costs one wake-up and one write, and a key's effect
// goes out as soon as its handler is done.
//
// Each frame sends only what changed since the frame before (the rows video memory marked), in one
// write to a descriptor of its own that never blocks: a terminal that does not take the bytes
// keeps the rest waiting, to be sent when it does, and no flow of the processor ever waits for
// it. The rate is held as a token bucket of two frames: a frame goes out at once after a quiet
// time and right after another (a key's effect just after a tick's), but while cells change
// continuously no more than one frame goes out each refresh period.

#include "platform/terminal/display.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "platform/platform_internal.h"
#include "platform/terminal/interrupts.h"
#include "platform/terminal/renderer.h"

namespace {

std::atomic<uint8_t> video[VideoMemoryBytes];
static_assert(std::atomic<uint8_t>::is_always_lock_free);
// What changed since the display last took it: bit y - 1 for a write into row y, and CursorMark.
// A writer stores its byte first and marks after it (release); the display takes the marks
// (acquire) before it copies the rows, so a row it copies holds every byte written before the
// mark it took, and a byte written after it is marked for the next frame.
std::atomic<uint32_t> videoMarks{0};
static_assert(std::atomic<uint32_t>::is_always_lock_free);
static_assert(ScreenRows < 31, "a mark for each row and one for the cursor in 32 bits");

constexpr uint64_t FramePeriodNanos = NanosPerSecond / DisplayRefreshHz;
// How many frames may go out at once after a quiet time: the token bucket's depth.
constexpr uint64_t FrameBurst = 2;
// How long a hold waits for a frame that another thread is writing (each write returns at once,
// so the wait is short).
constexpr int HoldWaitMillis = 200;

enum class Run : uint8_t { Stopped, Showing, Held };

std::atomic<Run> run{Run::Stopped};
std::atomic<bool> serving{false};     // a flow is rendering or writing a frame: one at a time
std::atomic<bool> writing{false};     // that flow is in its write
std::atomic<bool> unfinished{false};  // the terminal has only part of the last frame so far
std::atomic<bool> redrawAll{true};
std::atomic<bool> resized{true};
std::atomic<pthread_t> writer{};  // the flow that is writing, while `writing` is set
// A frame set a cursor style of its own: the give-back puts the terminal's default back.
std::atomic<bool> cursorStyled{false};

static_assert(std::atomic<Run>::is_always_lock_free);
static_assert(std::atomic<pthread_t>::is_always_lock_free);

// The adapter's own storage, used by the flow that serves it (`serving` held).
struct Adapter {
    int fd = -1;
    RendererState renderer;
    Frame next;
    bool tooSmall = false;
    bool noticeShown = false;
    int columns = ScreenColumns;
    uint64_t nextFrameAt = 0;  // the token bucket: when a frame is next due at the rate itself
    size_t sent = 0;           // of bytes[0, length): what the terminal has taken
    size_t length = 0;
    char bytes[MaxFrameBytes];
};

Adapter adapter;

// Called when video memory's marks were clear and are set now, on any flow, inside interrupt
// handlers too: the processor is woken if it sleeps in its halt, and renders a frame at its next
// chance.
void VideoChanged() {
    WakeProcessor();
}

// The display, once a frame: the rows marked, each byte as PeekVideo reads it; the rest of out
// is left as it was.
void CopyVideoRows(uint32_t rows, uint8_t* out) {
    for (int y = 0; y < ScreenRows; ++y) {
        if ((rows & RowMark(static_cast<int16_t>(y + 1))) == 0)
            continue;
        const int first = y * RowBytes;
        for (int i = first; i < first + RowBytes; ++i)
            out[i] = video[i].load(std::memory_order_relaxed);
    }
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

// A frame that did not reach the terminal whole leaves it in a state the renderer does not know:
// the next frame redraws the screen.
void FrameLost() {
    adapter.sent = adapter.length = 0;
    unfinished.store(false);
    ForgetTerminal(adapter.renderer);
    adapter.noticeShown = false;
    MarkVideoChanged(AllRowMarks | CursorMark);
}

// Writes what the terminal has not taken yet of the frame, unless the display is held or stopped.
// The flag and the test are made in this order, and a hold sets its state before it looks at
// `writing`, so either the hold sees this write under way, or this write sees the hold and is
// not made. True once the frame is out whole.
bool WriteRest() {
    writer.store(pthread_self());
    writing.store(true);
    while (adapter.sent < adapter.length && run.load() == Run::Showing) {
        const ssize_t n =
            write(adapter.fd, adapter.bytes + adapter.sent, adapter.length - adapter.sent);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            TerminalFellBehind(adapter.renderer);
            break;  // the terminal is full: the rest waits
        }
        if (n <= 0) {
            writing.store(false);
            FrameLost();
            return false;
        }
        adapter.sent += static_cast<size_t>(n);
    }
    writing.store(false);
    const bool whole = adapter.sent == adapter.length;
    unfinished.store(!whole);
    return whole;
}

// A new frame into bytes, or none (length 0) when the terminal already shows video memory.
void RenderNext() {
    adapter.sent = adapter.length = 0;
    uint32_t marks = TakeVideoMarks();
    if (resized.exchange(false)) {
        MeasureTerminal();
        redrawAll.store(true);
    }
    if (redrawAll.exchange(false)) {
        ForgetTerminal(adapter.renderer);
        adapter.noticeShown = false;
        marks = AllRowMarks | CursorMark;
    }
    if (adapter.tooSmall) {
        if (!adapter.noticeShown) {
            adapter.noticeShown = true;
            adapter.length = RenderTooSmallNotice(adapter.renderer, adapter.columns, adapter.bytes);
        }
        return;
    }
    CopyVideoRows(marks, adapter.next.cells.data());
    adapter.next.rows = marks & AllRowMarks;
    adapter.next.cursorShape = CursorShape();
    adapter.next.cursorX = ConsoleCursorX();
    adapter.next.cursorY = ConsoleCursorY();
    adapter.length = RenderFrame(adapter.renderer, adapter.next, adapter.bytes);
    if (adapter.length != 0 && CursorStyleSent(adapter.next.cursorShape))
        cursorStyled.store(true);  // before the write, so that a give-back meanwhile undoes it
}

// The token bucket: a frame may go out at now when the rate's own time for it is at most
// FrameBurst - 1 periods ahead.
bool FrameAllowed(uint64_t now) {
    return adapter.nextFrameAt <= now + (FrameBurst - 1) * FramePeriodNanos;
}
uint64_t FrameAllowedAt() {
    return adapter.nextFrameAt - (FrameBurst - 1) * FramePeriodNanos;
}
void FrameTaken(uint64_t now) {
    adapter.nextFrameAt =
        (adapter.nextFrameAt > now ? adapter.nextFrameAt : now) + FramePeriodNanos;
}

// With `serving` held: what ServeDisplay does.
uint64_t Serve(uint64_t now) {
    if (redrawAll.load() || resized.load()) {
        adapter.sent = adapter.length = 0;  // what is left of a frame is not wanted any more
        unfinished.store(false);
    }
    if (adapter.sent < adapter.length && !WriteRest())
        return now + FramePeriodNanos;  // the terminal takes the rest when it can
    if (!VideoMarked() && !redrawAll.load() && !resized.load())
        return 0;
    if (!FrameAllowed(now))
        return FrameAllowedAt();
    RenderNext();
    if (adapter.length == 0)
        return 0;
    FrameTaken(now);
    if (!WriteRest())
        return now + FramePeriodNanos;
    return VideoMarked() ? FrameAllowedAt() : 0;
}

}  // namespace

// Called by the processor in its halt and by the timer thread; async-signal-safe, as it may run
// in the halt inside a handler. Another flow serving just now is left to it.
uint64_t ServeDisplay(uint64_t nowNanos) {
    if (run.load() != Run::Showing)
        return 0;
    if (serving.exchange(true))
        return nowNanos + FramePeriodNanos;
    const uint64_t again = Serve(nowNanos);
    serving.store(false);
    return again;
}

// Any flow, inside interrupt handlers too: one atomic or, and the processor woken only when the
// marks were clear, that is once a frame.
void MarkVideoChanged(uint32_t marks) {
    if (videoMarks.fetch_or(marks, std::memory_order_release) == 0)
        VideoChanged();
}

// The display, once a frame: the marks, cleared for the next one.
uint32_t TakeVideoMarks() {
    return videoMarks.exchange(0, std::memory_order_acquire);
}

bool VideoMarked() {
    return videoMarks.load(std::memory_order_relaxed) != 0;
}

bool TakeCursorStyled() {
    return cursorStyled.exchange(false);
}

// The display writes on a descriptor of its own that never blocks, opened anew on what fd is
// open on (a non-blocking mode set on fd itself would reach every user of its open file): the
// processor writes the frames, and must never wait for a terminal that does not read.
int StartDisplay(int fd, ColourMode mode, const TerminalCapabilities& caps, bool givenBack) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    adapter.fd = open(path, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (adapter.fd < 0)
        return errno;
    ResetRenderer(adapter.renderer, mode, caps);
    adapter.noticeShown = false;
    adapter.nextFrameAt = 0;
    resized.store(true);
    redrawAll.store(true);
    // Given back by a stop during the take-over, it shows nothing until the terminal is taken
    // again.
    run.store(givenBack ? Run::Held : Run::Showing);
    MarkVideoChanged(AllRowMarks | CursorMark);
    VideoChanged();
    return 0;
}

// A write of the calling thread that this hold interrupts (a signal handler on the processor) is
// not waited for: it stops at its next step, as the state says. Either way what the terminal has
// of the frame may be only part of it.
bool HoldDisplay() {
    Run expected = Run::Showing;
    run.compare_exchange_strong(expected, Run::Held);
    const bool own = writing.load() && pthread_equal(writer.load(), pthread_self());
    constexpr timespec OneMilli{0, 1'000'000};
    for (int waited = 0; !own && writing.load() && waited < HoldWaitMillis; ++waited) {
        nanosleep(&OneMilli, nullptr);
    }
    return writing.load() || unfinished.load();
}

void ReleaseDisplay() {
    redrawAll.store(true);
    Run expected = Run::Held;
    run.compare_exchange_strong(expected, Run::Showing);
    MarkVideoChanged(AllRowMarks | CursorMark);
    VideoChanged();
}

void DisplayResized() {
    resized.store(true);
    MarkVideoChanged(AllRowMarks | CursorMark);
    VideoChanged();
}

void StopDisplay() {
    run.store(Run::Stopped);
    constexpr timespec OneMilli{0, 1'000'000};
    for (int waited = 0; writing.load() && waited < HoldWaitMillis; ++waited) {
        nanosleep(&OneMilli, nullptr);
    }
}

// ---- The platform interface ----

// Any flow, the display's included, at any time: each byte is an atomic of its own. Relaxed
// order is enough, as on the adapter's bus nothing orders one cell against another.
uint8_t PeekVideo(uint16_t offset) {
    return video[offset % VideoMemoryBytes].load(std::memory_order_relaxed);
}

// A write of the value a byte already holds changes nothing, so it marks nothing and leaves the
// display as it is: the program redraws its labels on every step, most often with the same text.
// (Two flows writing one byte at once have no order between them; skipping the one that finds its
// value there already is one of the orders.)
void PokeVideo(uint16_t offset, uint8_t value) {
    const uint16_t at = offset % VideoMemoryBytes;
    std::atomic<uint8_t>& cell = video[at];
    if (cell.load(std::memory_order_relaxed) == value)
        return;
    cell.store(value, std::memory_order_relaxed);
    MarkVideoChanged(RowMark(static_cast<int16_t>(at / RowBytes + 1)));
}

void SetCursorType(uint16_t shape) {
    SetCursorShapeState(shape);
}

// Any flow: the display shows the cursor's new place or shape with its next frame.
void ConsoleCursorChanged() {
    MarkVideoChanged(CursorMark);
}
