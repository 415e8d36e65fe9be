// The terminal PC: the platform of src/platform/platform.h inside a Linux terminal. The main
// thread is the processor, a timer thread and a keyboard thread are its timer and keyboard
// controller, which interrupt it with POSIX signals, and the video adapter's work is done by the
// processor in its halt (display.cpp). This file is the process's start and its orderly end: it
// powers the PC on, claims the terminal at the first drawing and starts the devices on it, and
// ends the process in order. The signals that end, stop or break the program are signals.cpp's,
// and the give-back that every end shares is process_end.cpp's.
//
// Each device has a header of its own, and the files call each other one way, from this one
// down: the signal handlers, the keyboard controller, the give-back at every end, the host
// terminal, the timer with the processor's halt, the video adapter, and at the bottom the
// terminal's lock, the interrupt lines, the device threads, the host's clock and the table of
// signals. So a change to a file can reach only the files above it that call it.
// tests/platform/terminal/device_calls.py prints the calls and fails on a loop among them, or on
// a header that more than four of the PC's files include.

#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform_internal.h"
#include "platform/terminal/charset.h"
#include "platform/terminal/display.h"
#include "platform/terminal/host_terminal.h"
#include "platform/terminal/interrupts.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/process_end.h"
#include "platform/terminal/signal_sets.h"
#include "platform/terminal/signals.h"
#include "platform/terminal/terminfo.h"
#include "platform/terminal/timer.h"

namespace {

constexpr uint8_t PowerOnAttribute = 0x07;  // light grey on black, as DOS leaves the screen
constexpr uint8_t NoTerminalExitCode = 1;
constexpr uint8_t NoCharsetExitCode = 1;
constexpr uint8_t TerminalInUseExitCode = 1;
constexpr uint8_t EndWorkFailedExitCode = 1;

ColourMode colourMode = ColourMode::Ansi16;
bool takenOver = false;  // the main flow's own: the display has the terminal's screen

// ---- Power on and the terminal's claim ----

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
    TellOnStandardError(Message, sizeof Message - 1);
    EndProcess(NoTerminalExitCode);
}

// Another process holds the terminal's lock, another copy of the program or some other program:
// this one ends before it has changed anything.
[[noreturn]] void TerminalInUse(const TerminalLock& lock) {
    char message[256];
    if (lock.holderIsCopy) {
        snprintf(message, sizeof message,
                 "tasklab: терминал занят: на нём уже работает другая копия программы\n");
    } else if (lock.holder > 0) {
        snprintf(message, sizeof message,
                 "tasklab: терминал занят: его заблокировала другая программа (%s, pid %d)\n",
                 lock.holderName[0] != '\0' ? lock.holderName : "?", lock.holder);
    } else {
        snprintf(message, sizeof message,
                 "tasklab: терминал занят: его заблокировала другая программа\n");
    }
    TellOnStandardError(message, strlen(message));
    EndProcess(TerminalInUseExitCode);
}

// No lock could be taken (no descriptor on the terminal's own node, nor a way to open it): the
// program runs all the same, and says so in one line, before it takes the terminal.
void SayUnlocked(const TerminalLock& lock) {
    char message[256];
    snprintf(message, sizeof message,
             "tasklab: терминал не заблокирован, вторая копия программы его не заметит (%s)\n",
             lock.error != 0 ? strerror(lock.error) : "его устройство не найдено");
    TellOnStandardError(message, strlen(message));
}

// A terminal that reads neither UTF-8 nor a Cyrillic 8-bit set cannot show the screen.
[[noreturn]] void NoCharset() {
    GiveBackTerminal(KeyBytes::Drop);
    TellOnStandardError(NoCharsetLine, sizeof NoCharsetLine - 1);
    EndProcess(NoCharsetExitCode);
}

// The terminal claimed at the program's first drawing: the terminal's lock and the terminfo entry
// first, while nothing of the terminal has changed yet (a second program on it ends there, and
// a file that is slow to read holds up only a start); then the signal handlers, so that no way
// out after raw mode leaves the terminal broken; then the terminal's take-over and its answers
// (its character set, the modes it knows, the kitty keyboard protocol), the keyboard thread and
// the display.
void ClaimTerminal() {
    if (HostTerminal() >= 0) {
        const TerminalLock lock = LockHostTerminal();
        if (lock.state == TerminalLock::State::Held)
            TerminalInUse(lock);
        if (lock.state == TerminalLock::State::Unlocked)
            SayUnlocked(lock);
    }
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
    const int error = StartDisplay(HostTerminal(), colourMode, caps, TerminalGivenBack());
    if (error != 0)
        StartFailed("не удалось открыть терминал для дисплея", "open", error);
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

// The console's drawing operations, on the main flow: the first one takes the terminal over.
void ConsoleWillDraw() {
    if (takenOver)
        return;
    takenOver = true;
    ClaimTerminal();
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
    int secondOpenError = 0;
    OpenHostTerminal(&secondOpenError);
    if (secondOpenError != 0)
        StartFailed("не удалось открыть терминал второй раз", "open", secondOpenError);
    const StartFailure failure = StartInterrupts();
    if (failure.what != nullptr)
        StartFailed(failure.what, failure.call, failure.error);
}
