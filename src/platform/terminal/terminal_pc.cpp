// The terminal PC: the platform of src/platform/platform.h inside a Linux terminal. The main
// thread is the processor, POSIX signals are its interrupts, a display thread is the video
// adapter and a keyboard thread the keyboard controller. This file powers it on, takes the
// terminal over at the first drawing, and gives everything back on every way out.

#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/pc.h"
#include "platform/terminal/terminal.h"

namespace {

// Timer input clock and divisor (8253 channel 0), for the BIOS tick count at power on.
constexpr uint64_t TimerInputHz = 1'193'182;
constexpr uint64_t CyclesPerTick = 65'536;
constexpr uint8_t PowerOnAttribute = 0x07;  // light grey on black, as DOS leaves the screen
constexpr uint8_t NoTerminalExitCode = 1;
constexpr uint8_t StartFailedExitCode = 1;

std::atomic<uint8_t> video[VideoMemoryBytes];
static_assert(std::atomic<uint8_t>::is_always_lock_free);

ColourMode colourMode = ColourMode::Ansi16;
bool takenOver = false;  // the main flow's own: the display has the terminal's screen

// ---- Signals that end, stop or break the program ----

// Every signal whose default action ends the process, and that a handler can catch: each gives
// the terminal back first and then ends the process by the signal, as it would have ended. The
// real-time signals past the two interrupts belong here too (ForEachHandledSignal).
constexpr int EndSignals[] = {SIGTERM, SIGHUP,    SIGQUIT,   SIGINT,  SIGUSR1,
                              SIGUSR2, SIGALRM,   SIGVTALRM, SIGPROF, SIGXCPU,
                              SIGXFSZ, SIGSTKFLT, SIGPWR,    SIGIO,   SIGPIPE};
constexpr int CrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
// Those whose default action stops the process: the terminal is given back before the stop.
constexpr int StopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};
constexpr int LastSignal = 64;
// The first real-time signal the program does not take as an interrupt (SIGRTMIN and the next
// are IRQ0 and IRQ1).
int FirstFreeRealTimeSignal() {
    return SIGRTMIN + 2;
}

struct sigaction oldActions[LastSignal + 1];
bool installed[LastSignal + 1];
// The terminal was given back by a stop and is to be taken again once the process is continued
// in the foreground. Written in the handlers of the main flow only.
std::atomic<bool> wantTerminal{false};

template <typename Fn>
void ForEachEndSignal(Fn fn) {
    for (int s : EndSignals)
        fn(s);
    for (int s = FirstFreeRealTimeSignal(); s <= SIGRTMAX && s <= LastSignal; ++s)
        fn(s);
}

template <typename Fn>
void ForEachHandledSignal(Fn fn) {
    ForEachEndSignal(fn);
    for (int s : CrashSignals)
        fn(s);
    for (int s : StopSignals)
        fn(s);
    fn(SIGCONT);
    fn(SIGWINCH);
}

// What every handler of the program masks: the others, and the interrupts. SIGTTOU and SIGTTIN
// among them let a give-back in the background change the terminal's modes without being
// stopped for it.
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
// timer, the terminal (key bytes not yet read dropped) and the signal handlers.
void GiveBackAll() {
    GiveBackVectors();
    StopTimer();
    GiveBackTerminal(KeyBytes::Drop);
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

// SIGTERM, SIGHUP, SIGINT, SIGXCPU and the rest: give back, then end by the signal.
void OnEndSignal(int signal) {
    GiveBackAll();
    RaiseAgain(signal);
}

// A crash: the same, so that the shell gets its terminal back even from a fault.
void OnCrashSignal(int signal) {
    GiveBackAll();
    RaiseAgain(signal);
}

// After a stop, and on every SIGCONT. In the foreground the terminal is taken again if a stop
// gave it back, or else raw mode is put back (after a SIGSTOP the shell may have reset the
// modes); either way it is redrawn whole. In the background the terminal is not touched: a
// change of its modes would stop the process again (SIGTTOU), and the display stops drawing
// over the shell. The shell's `fg` gives the terminal to the process and sends SIGCONT, which
// comes back here. Async-signal-safe.
void GoOn() {
    if (!InForeground()) {
        if (TerminalHeld())
            HoldDisplay();
        return;
    }
    if (TerminalHeld())
        ReapplyRawMode();
    else if (wantTerminal.exchange(false))
        TakeTerminalAgain();
}

// SIGTSTP, and SIGTTIN or SIGTTOU from outside or from a change of the terminal in the
// background: Ctrl+Z cannot reach this program (raw mode), but these signals can. The terminal
// is given back, keeping key bytes not yet read, the process stops by the signal, and when it
// goes on it takes the terminal again as GoOn says. A stop that does not happen (no job
// control: an orphaned process group) comes straight back.
void OnStopSignal(int signal) {
    const int savedErrno = errno;
    if (TerminalHeld()) {
        GiveBackTerminal(KeyBytes::Keep);
        wantTerminal.store(true);
    }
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
    GoOn();
    errno = savedErrno;
}

void OnContinueSignal(int) {
    const int savedErrno = errno;
    GoOn();
    errno = savedErrno;
}

void OnResizeSignal(int) {
    DisplayResized();
}

void Install(int signal, void (*handler)(int)) {
    struct sigaction old {};
    sigaction(signal, nullptr, &old);
    // A signal ignored when the program started (nohup's SIGHUP, SIGINT of a background job)
    // stays ignored.
    if (old.sa_handler == SIG_IGN && signal != SIGCONT && signal != SIGWINCH)
        return;
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_mask = HandledSignals();
    action.sa_flags = SA_RESTART;
    if (sigaction(signal, &action, &oldActions[signal]) != 0)
        StartFailed("не удалось установить обработчик сигнала", "sigaction", errno);
    installed[signal] = true;
}

void InstallSignalHandlers() {
    ForEachEndSignal([](int s) { Install(s, OnEndSignal); });
    for (int s : CrashSignals)
        Install(s, OnCrashSignal);
    for (int s : StopSignals)
        Install(s, OnStopSignal);
    Install(SIGCONT, OnContinueSignal);
    Install(SIGWINCH, OnResizeSignal);
}

// A process may start with signals blocked (env --block-signal): those the program relies on
// to end, stop and go on are unblocked at power on.
void UnblockHandledSignals() {
    const sigset_t set = HandledSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

// Appends text to a line of the given capacity, cutting it short where it does not fit.
void Append(char* line, size_t capacity, size_t& length, const char* text) {
    for (; *text != '\0' && length < capacity; ++text)
        line[length++] = *text;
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

}  // namespace

[[noreturn]] void StartFailed(const char* what, const char* call, int error) {
    GiveBackAll();
    constexpr size_t Capacity = 512;
    char line[Capacity];
    size_t length = 0;
    const char* const parts[] = {"tasklab: ", what, ": ", call, ": ", strerror(error)};
    for (const char* part : parts)
        Append(line, Capacity - 1, length, part);
    line[length++] = '\n';
    if (write(STDERR_FILENO, line, length) < 0) {
        // Nowhere else to say it.
    }
    _exit(StartFailedExitCode);
}

[[noreturn]] void EndOnHangUp() {
    GiveBackAll();
    RaiseAgain(SIGHUP);
}

namespace {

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
    GiveBackTerminal(KeyBytes::Drop);
    RestoreSignalHandlers();
    BlockInterruptsForGood();
    RestoreInterruptHandlers();
    // Not exit(): a device thread whose join timed out may still run, and static destructors
    // must not run under it. Nothing is buffered in the process.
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
