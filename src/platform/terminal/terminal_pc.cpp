// The terminal PC: the platform of src/platform/platform.h inside a Linux terminal. The main
// thread is the processor, a timer thread and a keyboard thread are its timer and keyboard
// controller, which interrupt it with POSIX signals, and the video adapter's work is done by the
// processor in its halt (display.cpp). This file holds the PC's services: it
// powers the PC on, keeps video memory, takes the terminal over at the first drawing and ends the
// process in order. The signals that end, stop or break the program are in signals.cpp.

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform_internal.h"
#include "platform/terminal/terminal.h"

namespace {

constexpr uint8_t PowerOnAttribute = 0x07;  // light grey on black, as DOS leaves the screen
constexpr uint8_t NoTerminalExitCode = 1;
constexpr uint8_t NoCharsetExitCode = 1;
constexpr uint8_t TerminalInUseExitCode = 1;
constexpr uint8_t EndWorkFailedExitCode = 1;

std::atomic<uint8_t> video[VideoMemoryBytes];
static_assert(std::atomic<uint8_t>::is_always_lock_free);
// What changed since the display last took it: bit y - 1 for a write into row y, and CursorMark.
// A writer stores its byte first and marks after it (release); the display takes the marks
// (acquire) before it copies the rows, so a row it copies holds every byte written before the
// mark it took, and a byte written after it is marked for the next frame.
std::atomic<uint32_t> videoMarks{0};
static_assert(std::atomic<uint32_t>::is_always_lock_free);
static_assert(ScreenRows < 31, "a mark for each row and one for the cursor in 32 bits");

ColourMode colourMode = ColourMode::Ansi16;
bool takenOver = false;  // the main flow's own: the display has the terminal's screen

// ---- Power on and take-over ----

ColourMode ColourModeFromEnvironment() {
    const char* noColor = getenv("NO_COLOR");
    if (noColor != nullptr && noColor[0] != '\0')
        return ColourMode::Monochrome;
    const char* colorTerm = getenv("COLORTERM");
    if (colorTerm != nullptr &&
        (strcmp(colorTerm, "truecolor") == 0 || strcmp(colorTerm, "24bit") == 0)) {
        return ColourMode::TrueColour;
    }
    return ColourMode::Ansi16;
}

uint32_t TicksSinceMidnight(const TimeOfDay& t) {
    const uint64_t seconds = (uint64_t{t.hour} * 60 + t.minute) * 60 + t.second;
    const uint64_t hundredths = seconds * 100 + t.hundredths;
    return static_cast<uint32_t>(hundredths * TimerInputHz / 100 / CyclesPerTick);
}

[[noreturn]] void NoTerminal() {
    constexpr char Message[] = "tasklab: нет терминала, программа работает только в терминале\n";
    if (write(STDERR_FILENO, Message, sizeof Message - 1) < 0) {
        // Nowhere else to say it.
    }
    EndProcess(NoTerminalExitCode);
}

// Another of the program's processes holds the terminal: this one ends before it has changed
// anything.
[[noreturn]] void TerminalInUse() {
    constexpr char Message[] =
        "tasklab: терминал занят: на нём уже работает другая копия программы\n";
    if (write(STDERR_FILENO, Message, sizeof Message - 1) < 0) {
        // Nowhere else to say it.
    }
    EndProcess(TerminalInUseExitCode);
}

// A terminal that reads neither UTF-8 nor a Cyrillic 8-bit set cannot show the screen. The line
// is in ASCII, the one thing such a terminal is sure to show.
[[noreturn]] void NoCharset() {
    GiveBackTerminal(KeyBytes::Drop);
    constexpr char Message[] =
        "tasklab: the terminal must be in UTF-8 or in a Cyrillic 8-bit character set "
        "(KOI8-R, CP866, ISO-8859-5, Windows-1251)\n";
    if (write(STDERR_FILENO, Message, sizeof Message - 1) < 0) {
        // Nowhere else to say it.
    }
    EndProcess(NoCharsetExitCode);
}

// The take-over, at the program's first drawing: the terminal's lock and the terminfo entry
// first, while nothing of the terminal has changed yet (a second program on it ends there, and
// a file that is slow to read holds up only a start); then the signal handlers, so that no way
// out after raw mode leaves the terminal broken; then the terminal and its answers (its
// character set, the modes it knows, the kitty keyboard protocol), and the two device threads.
void TakeOver() {
    if (HostTerminal() >= 0 && !LockHostTerminal())
        TerminalInUse();
    TerminalCapabilities caps = CapabilitiesFromTerminfo(getenv("TERM"));
    InstallSignalHandlers();
    if (!TakeOverTerminal())
        NoTerminal();
    const TerminalAnswers answers = AskTerminal(HostTerminal());
    caps.synchronizedOutput = answers.synchronizedOutput;
    if (answers.countsBytes) {
        caps.glyphs = EightBitGlyphs();
        if (caps.glyphs == nullptr)
            NoCharset();
    }
    UseTerminalAnswers(answers);
    if (answers.kittyKeys)
        UseKittyEvents();
    StartKeyboard(HostTerminal());
    StartDisplay(HostTerminal(), colourMode, caps);
}

// UTF-8 of a text, as the PC shows it, with "\r\n" after it when lineEnd is set. out has room
// for TextCapacity * 3 + 2 bytes.
size_t Utf8Line(const Text& text, bool lineEnd, char* out) {
    size_t n = 0;
    for (size_t i = 0; i < text.length; ++i)
        n += static_cast<size_t>(Cp866ToUtf8(text.chars[i], out + n));
    if (lineEnd) {
        out[n++] = '\r';
        out[n++] = '\n';
    }
    return n;
}

}  // namespace

// ---- The platform interface ----

// Any flow, the display thread included, at any time: each byte is an atomic of its own. Relaxed
// order is enough, as on the adapter's bus nothing orders one cell against another.
uint8_t PeekVideo(uint16_t offset) {
    return video[offset % VideoMemoryBytes].load(std::memory_order_relaxed);
}

// Any flow, inside interrupt handlers too: one atomic or, and the display told only when its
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

// The main flow, at start-up: the local clock (localtime_r is not for interrupt handlers).
TimeOfDay GetTimeOfDay() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    return TimeOfDay{static_cast<uint16_t>(local.tm_hour), static_cast<uint16_t>(local.tm_min),
                     static_cast<uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec),
                     static_cast<uint16_t>(now.tv_nsec / 10'000'000)};
}

// The orderly end, on the main flow: no interrupt and no end signal is taken from here on, the
// device threads stop, and the terminal and the handlers are given back.
void EndProcess(uint8_t exitCode) {
    BlockSignalsBarFaults();
    BlockInterruptsForGood();
    EndTimer();
    StopDisplay();
    StopKeyboard();
    GiveBackAll();
    RestoreInterruptHandlers();
    if (!EndWorkDone() && exitCode == 0)
        exitCode = EndWorkFailedExitCode;
    // Not exit(): a device thread whose join timed out may still run, and static destructors
    // must not run under it. stdio is flushed first.
    fflush(nullptr);
    _exit(exitCode);
}

// May run inside an interrupt handler: async-signal-safe calls only, and _exit.
void EndWithRunError(uint8_t code, const Text& report) {
    GiveBackAll();
    char line[TextCapacity * 3 + 2];
    WriteHostBounded(line, Utf8Line(report, true, line));
    _exit(code);
}

// Any flow: the display shows the cursor's new place or shape with its next frame.
void ConsoleCursorChanged() {
    MarkVideoChanged(CursorMark);
}

// The console's drawing operations, on the main flow: the first one takes the terminal over.
void ConsoleWillDraw() {
    if (takenOver)
        return;
    takenOver = true;
    TakeOver();
}

// The console's text before the take-over (a bad command line): straight to the controlling
// terminal at its cursor, in its own colours, never into a redirected standard output.
bool ConsoleTextToHost(const Text& text, bool lineEnd) {
    if (takenOver)
        return false;
    char line[TextCapacity * 3 + 2];
    WriteHost(line, Utf8Line(text, lineEnd, line));
    return true;
}

// The program's entry point, first of all. Video memory starts as DOS leaves the screen, blanks
// in light grey, and the BIOS tick count as the time of day. A missing terminal is told at the
// take-over, so that a bad command line can still be answered on standard error.
void BootPc(int argc, char** argv) {
    SetArguments(argc, argv);
    UnblockHandledSignals();
    ResetVectors();
    tzset();
    SetBiosTickCount(TicksSinceMidnight(GetTimeOfDay()));
    for (uint16_t i = 0; i < VideoMemoryBytes; i += CellBytes) {
        PokeVideo(i, ' ');
        PokeVideo(static_cast<uint16_t>(i + 1), PowerOnAttribute);
    }
    ResetConsole(PowerOnAttribute, 1, 1);
    colourMode = ColourModeFromEnvironment();
    OpenHostTerminal();
    StartInterrupts();
}
