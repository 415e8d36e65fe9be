// The terminal PC: the platform of src/platform/platform.h inside a Linux terminal. The main
// thread is the processor, POSIX signals are its interrupts, a display thread is the video
// adapter and a keyboard thread the keyboard controller. This file powers it on, takes the
// terminal over at the first drawing, and gives everything back on every way out.

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/platform_internal.h"
#include "platform/terminal/terminal.h"

namespace {

// Timer input clock and divisor (8253 channel 0), for the BIOS tick count at power on.
constexpr uint8_t PowerOnAttribute = 0x07;  // light grey on black, as DOS leaves the screen
constexpr uint8_t NoTerminalExitCode = 1;

std::atomic<uint8_t> video[VideoMemoryBytes];
static_assert(std::atomic<uint8_t>::is_always_lock_free);

ColourMode colourMode = ColourMode::Ansi16;
bool takenOver = false;  // the main flow's own: the display has the terminal's screen

// ---- Signals that end, stop or break the program ----

constexpr int EndSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT};
constexpr int CrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
constexpr int JobSignals[] = {SIGTSTP, SIGCONT, SIGWINCH};
constexpr int LastSignal = 64;

struct sigaction oldActions[LastSignal + 1];
bool installed[LastSignal + 1];

template <typename Fn>
void ForEachHandledSignal(Fn fn) {
    for (int s : EndSignals)
        fn(s);
    for (int s : CrashSignals)
        fn(s);
    for (int s : JobSignals)
        fn(s);
}

sigset_t HandledSignals() {
    sigset_t set;
    sigemptyset(&set);
    ForEachHandledSignal([&set](int s) { sigaddset(&set, s); });
    sigaddset(&set, SIGRTMIN);
    sigaddset(&set, SIGRTMIN + 1);
    return set;
}

// What the orderly end keeps out: all but the faults, which a blocked handler could not catch
// (the kernel would end the process without the give-back).
sigset_t SignalsBarOfFaults() {
    sigset_t set = HandledSignals();
    for (int s : CrashSignals)
        sigdelset(&set, s);
    return set;
}

// Async-signal-safe.
void RestoreSignalHandlers() {
    ForEachHandledSignal([](int s) {
        if (installed[s])
            sigaction(s, &oldActions[s], nullptr);
        installed[s] = false;
    });
}

// Everything the program took, given back with async-signal-safe calls only: the vectors, the
// timer, the terminal and the signal handlers.
void GiveBackAll() {
    GiveBackVectors();
    StopTimer();
    GiveBackTerminal();
    RestoreSignalHandlers();
}

// Ends the process by the signal, as it would have ended without this program's handler.
[[noreturn]] void RaiseAgain(int signal) {
    struct sigaction fallback {};
    sigaction(signal, nullptr, &fallback);
    if (fallback.sa_handler == SIG_IGN) {
        fallback.sa_handler = SIG_DFL;
        sigaction(signal, &fallback, nullptr);
    }
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    // A handler put back from before the program (a sanitizer's, say) may return.
    _exit(128 + signal);
}

// SIGTERM, SIGHUP, SIGQUIT, SIGINT: give back, then end by the signal.
void OnEndSignal(int signal) {
    GiveBackAll();
    RaiseAgain(signal);
}

// A crash: the same, so that the shell gets its terminal back even from a fault.
void OnCrashSignal(int signal) {
    GiveBackAll();
    RaiseAgain(signal);
}

// Ctrl+Z cannot reach this program (raw mode), but a SIGTSTP can: the terminal is given back,
// the process stops, and when it goes on the terminal is taken again and redrawn whole.
void OnStopSignal(int signal) {
    const int savedErrno = errno;
    const bool held = TerminalHeld();
    GiveBackTerminal();
    struct sigaction ours {};
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigaction(signal, &standard, &ours);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);  // stops here until SIGCONT
    pthread_sigmask(SIG_BLOCK, &only, nullptr);
    sigaction(signal, &ours, nullptr);
    if (held)
        TakeTerminalAgain();
    errno = savedErrno;
}

// Continued after a stop that this program did not see coming (SIGSTOP): the shell may have
// reset the terminal's modes, so raw mode again and a whole redraw.
void OnContinueSignal(int) {
    ReapplyRawMode();
}

void OnResizeSignal(int) {
    DisplayResized();
}

void Install(int signal, void (*handler)(int)) {
    struct sigaction old {};
    sigaction(signal, nullptr, &old);
    // A signal ignored when the program started (nohup's SIGHUP) stays ignored.
    if (old.sa_handler == SIG_IGN && signal != SIGCONT && signal != SIGWINCH)
        return;
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_mask = HandledSignals();
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, &oldActions[signal]);
    installed[signal] = true;
}

void InstallSignalHandlers() {
    for (int s : EndSignals)
        Install(s, OnEndSignal);
    for (int s : CrashSignals)
        Install(s, OnCrashSignal);
    Install(SIGTSTP, OnStopSignal);
    Install(SIGCONT, OnContinueSignal);
    Install(SIGWINCH, OnResizeSignal);
}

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

// The take-over, at the program's first drawing: signal handlers first, so that no way out
// after raw mode leaves the terminal broken; then the terminal, the kitty keyboard protocol
// where the terminal has it, and the two device threads.
void TakeOver() {
    InstallSignalHandlers();
    if (!TakeOverTerminal())
        NoTerminal();
    if (DetectKittyKeys(HostTerminal())) {
        EnableKittyKeys();
        UseKittyEvents();
    }
    StartKeyboard(HostTerminal());
    StartDisplay(HostTerminal(), colourMode);
}

// UTF-8 of a text, as the PC shows it, with "\r\n" after it when lineEnd is set. out has room
// for TextCapacity * 3 + 2 bytes.
size_t Utf8Line(const Text& text, bool lineEnd, char* out) {
    size_t n = 0;
    for (int i = 0; i < text.length; ++i)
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

void PokeVideo(uint16_t offset, uint8_t value) {
    video[offset % VideoMemoryBytes].store(value, std::memory_order_relaxed);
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
    const sigset_t handled = SignalsBarOfFaults();
    pthread_sigmask(SIG_BLOCK, &handled, nullptr);
    StopTimer();
    StopDisplay();
    StopKeyboard();
    GiveBackTerminal();
    RestoreSignalHandlers();
    BlockInterruptsForGood();
    RestoreInterruptHandlers();
    exit(exitCode);
}

// May run inside an interrupt handler: async-signal-safe calls only, and _exit.
void EndWithRunError(uint8_t code, const Text& report) {
    GiveBackAll();
    char line[TextCapacity * 3 + 2];
    WriteHost(line, Utf8Line(report, true, line));
    _exit(code);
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
