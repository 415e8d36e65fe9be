// The probe: the real program on the terminal PC with measuring hooks, for the benchmark only.
//
// It changes nothing in the system. Before the program starts it puts handlers of its own into
// vectors 08h and 09h; the take-over then keeps them as the previous handlers, so the system's
// handlers reach them through their chains, right after their own work. There they take the
// time of every tick and every key, and every third tick they write a mark (alternately the
// glyphs of 01h and 02h) into a cell that the moving symbol never crosses, so that the driver can
// time the mark's way from video memory to the terminal. Each press of the benchmark's key (the
// main keyboard's 8, which the system ignores) writes a mark of its own (03h and 04h in turn) into
// another such cell, right after the system's handler has done its own work for the key: the
// driver times the key's whole way, from its bytes into the terminal to the mark's bytes out. A
// counting allocator counts every heap allocation of the process, before the take-over and after
// it.
//
// The record goes into the file named by TASKLAB_PROBE_RECORD (see probe_record.h).

#include <fcntl.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>

#include "lifecycle/program.h"
#include "platform/platform.h"
#include "probe_record.h"
#include "state/shared_state.h"

// ---- Counting allocator: every allocation of the process passes here ----

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* pointer);
}

namespace {

std::atomic<bool> started{false};
std::atomic<uint64_t> allocationsBefore{0};
std::atomic<uint64_t> allocationsAfter{0};

// Called by every allocating function below, in any thread.
void CountAllocation() {
    (started.load(std::memory_order_relaxed) ? allocationsAfter : allocationsBefore)
        .fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

extern "C" {
void* malloc(size_t size) {
    CountAllocation();
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
    CountAllocation();
    return __libc_calloc(count, size);
}
void* realloc(void* pointer, size_t size) {
    CountAllocation();
    return __libc_realloc(pointer, size);
}
void* memalign(size_t alignment, size_t size) {
    CountAllocation();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) {
    CountAllocation();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) {
    CountAllocation();
    *out = __libc_memalign(alignment, size);
    return *out == nullptr ? 12 : 0;  // ENOMEM
}
void free(void* pointer) {
    __libc_free(pointer);
}
}

// ---- The hooks ----

namespace {

constexpr uint32_t TicksPerMark = 3;
constexpr uint8_t MarkAttr = 0x0F;
constexpr uint8_t MarkedKey = 0x09;       // the main keyboard's 8, pressed
constexpr uint16_t KeyMarkCellsLeft = 2;  // the key's mark: two cells left of the tick's

ProbeRecord* record = nullptr;
InterruptHandler biosTimer = nullptr;
InterruptHandler biosKeyboard = nullptr;
uint8_t nextMark = 0x01;
uint8_t nextKeyMark = 0x03;

// CLOCK_MONOTONIC in nanoseconds; safe inside the handlers.
uint64_t NowNanos() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);  // async-signal-safe
    return static_cast<uint64_t>(t.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(t.tv_nsec);
}

// The mark goes into column 80 or 79 of row 24, whichever the symbol's diagonal path (which keeps
// the parity of x + y) never reaches; nothing else writes there while the program runs.
uint32_t MarkCell() {
    const int parity = (shared.symbolX.load() + shared.symbolY.load()) % 2;
    const int16_t x = (80 + 24) % 2 == parity ? 79 : 80;
    return static_cast<uint32_t>((24 - 1) * RowBytes + (x - 1) * CellBytes);
}

// Vector 08h below the system's handler: reached through its chain once the take-over is done.
void ProbeTimerHandler() {
    if (shared.oldTickHandler != nullptr && record != nullptr) {
        const uint64_t now = NowNanos();
        if (!started.exchange(true)) {
            record->allocationsBeforeStart = allocationsBefore.load();
            record->markCellOffset = MarkCell();
        }
        const uint32_t tick = record->ticks;
        if (tick < ProbeMaxTicks) {
            record->tickNanos[tick] = now;
            record->ticks = tick + 1;
        }
        const uint32_t mark = record->marks;
        if (tick % TicksPerMark == 0 && mark < ProbeMaxMarks) {
            const auto offset = static_cast<uint16_t>(record->markCellOffset);
            PokeVideo(static_cast<uint16_t>(offset + 1), MarkAttr);
            record->markNanos[mark] = NowNanos();
            PokeVideo(offset, nextMark);
            record->markChars[mark] = nextMark;
            record->marks = mark + 1;
            nextMark = nextMark == 0x01 ? 0x02 : 0x01;
        }
        record->allocationsAfterStart = allocationsAfter.load();
    }
    biosTimer();
}

// Vector 09h below the system's handler.
void ProbeKeyboardHandler() {
    if (shared.oldKeyHandler != nullptr && record != nullptr) {
        const uint32_t key = record->keys;
        if (key < ProbeMaxKeys) {
            const uint8_t code = ReadPort(Port::KeyboardData);
            record->keyMarks[key] = 0;
            if (code == MarkedKey && record->ticks > 0) {
                const auto offset =
                    static_cast<uint16_t>(record->markCellOffset - KeyMarkCellsLeft * CellBytes);
                PokeVideo(static_cast<uint16_t>(offset + 1), MarkAttr);
                PokeVideo(offset, nextKeyMark);
                record->keyMarks[key] = nextKeyMark;
                nextKeyMark = nextKeyMark == 0x03 ? 0x04 : 0x03;
            }
            record->keyNanos[key] = NowNanos();
            record->keyCodes[key] = code;
            record->keys = key + 1;
        }
    }
    biosKeyboard();
}

// Maps the record file named by the environment; without it the probe records nothing.
void MapRecord() {
    const char* path = std::getenv("TASKLAB_PROBE_RECORD");
    if (path == nullptr)
        return;
    const int fd = open(path, O_RDWR | O_CREAT, 0600);
    if (fd < 0 || ftruncate(fd, sizeof(ProbeRecord)) != 0)
        return;
    void* at = mmap(nullptr, sizeof(ProbeRecord), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (at != MAP_FAILED)
        record = static_cast<ProbeRecord*>(at);
}

}  // namespace

int main(int argc, char** argv) {
    MapRecord();
    BootPc(argc, argv);
    biosTimer = GetVector(Vector::Timer);
    SetVector(Vector::Timer, ProbeTimerHandler);
    biosKeyboard = GetVector(Vector::Keyboard);
    SetVector(Vector::Keyboard, ProbeKeyboardHandler);
    RunProgram();
}
