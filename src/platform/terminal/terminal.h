// The parts of the terminal PC and how they meet: the host terminal, the interrupts, the timer and
// keyboard controller threads, video memory and the display. Only src/platform/terminal includes
// this.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <cstddef>
#include <cstdint>

#include "platform/terminal/renderer.h"

// ---- Host terminal (host_terminal.cpp) ----------------------------------------------------------

// Called by BootPc: opens the controlling terminal. False when the process has none.
bool OpenHostTerminal();
// Called by the take-over before anything of the terminal changes: the program's lock on its
// terminal (an flock on the terminal's own node), held until the process ends, so that two of
// its programs never drive one terminal. False when another process holds it; true when it is
// taken, or when the terminal's node cannot be found and there is nothing to lock.
bool LockHostTerminal();
// The controlling terminal's descriptor, or -1.
int HostTerminal();
// Writes all of the bytes to the controlling terminal, or to standard error when there is none.
// Async-signal-safe.
void WriteHost(const char* bytes, size_t count);
// The same for signal handlers: what the terminal has not taken within about a second is
// dropped, so that a stalled terminal never holds a way out. Async-signal-safe.
void WriteHostBounded(const char* bytes, size_t count);
// What the terminal said of itself at the take-over. A terminal that answers nothing gets the
// defaults: UTF-8, no kitty keyboard protocol, no synchronized output, xterm's keypad modes left
// alone.
struct TerminalAnswers {
    bool kittyKeys = false;           // the kitty keyboard protocol
    bool synchronizedOutput = false;  // mode 2026 is known
    bool countsBytes = false;         // not in UTF-8: each byte of a character takes a cell
    bool numLockModifiers = false;    // xterm's mode 1035 is set: Num Lock makes keypad digits
    bool metaSetsEighthBit = false;   // xterm's mode 1036 is reset: Alt+4 comes as U+00B4
    bool applicationKeypad = false;   // the keypad was in application mode before the take-over
};
// Called once by the take-over: raw mode, the alternate screen, no cursor, a blank screen. False
// when the terminal's modes cannot be read or set (no terminal after all). A signal that comes
// at any moment of it gives back what has been changed so far.
bool TakeOverTerminal();
// Called once the terminal has answered: the keypad in application mode and xterm's keypad told
// from the main row, xterm's Alt+key as ESC and the key, the kitty keyboard protocol's flags
// pushed where it has it; and the
// give-back made to fit (synchronized output ended only where the terminal knows it, the keypad
// modes back as they were).
void UseTerminalAnswers(const TerminalAnswers& answers);
// Called by the display before it writes a frame that sets a cursor style of its own: the
// give-back then puts the terminal's default style back. Async-signal-safe.
void NoteCursorStyled();
// Called when the program comes back from a stop, in the foreground: takes the terminal over
// again as it was. Async-signal-safe.
void TakeTerminalAgain();
// Called when the program is continued while it still holds the terminal: raw mode again, since
// the shell may have changed the modes meanwhile. Async-signal-safe.
void ReapplyRawMode();
// What the give-back does with key bytes the program has not read yet.
enum class KeyBytes : uint8_t {
    Drop,  // the program ends: none of them reaches the shell
    Keep,  // the program stops or goes on: they wait for whoever reads next (a key sequence
           // that the keyboard has begun to decode is not cut)
};
// Gives the terminal back exactly as it was: the display held, its modes restored, the main
// screen, cursor and keys back. Does nothing when it is not held. Takes about a second at most,
// whether the terminal reads or not. Async-signal-safe.
void GiveBackTerminal(KeyBytes keys);
bool TerminalHeld();
// How many times the terminal has been given back so far, and whether it is given back now (to
// be taken again after a stop). Async-signal-safe.
uint32_t TerminalGiveBacks();
bool TerminalGivenBack();
// Whether the process is in the terminal's foreground (a background one must not touch its
// modes). Async-signal-safe.
bool InForeground();

// ---- Signals that end, stop or break the program (signals.cpp) ---------------------------------

// Called by the take-over before the terminal is changed: the handlers that give the terminal
// back on every end, crash and stop signal, and take it again on SIGCONT in the foreground.
void InstallSignalHandlers();
// Whether the process went on in the background after a stop and is still to take the
// terminal again (or let its display go on) once it is in the foreground. Async-signal-safe.
bool AwaitingForeground();
// Called by the keyboard thread, which looks every little while whether a process awaiting the
// foreground has it again: a shell's `fg` of a job already running in the background (bash's
// after `bg`) hands over the terminal and sends no SIGCONT. Sends the main flow that SIGCONT, so
// that it takes the terminal again as after any continue.
void RetakeInForeground();
// Called by the orderly end, and around each write of the take-over's codes: blocks every
// handled signal but the faults on the calling thread; the mask before, when old is given.
// Async-signal-safe.
void BlockSignalsBarFaults(sigset_t* old = nullptr);
// Everything the program took, given back: the vectors, the timer, the terminal (key bytes not
// yet read dropped) and the signal handlers, put back as they were before InstallSignalHandlers.
// Called at every end of the process, once: a second caller on another thread waits (bounded)
// until the first is done, and one on the same thread returns at once. Async-signal-safe.
// Then it does what the program asked for at its end (AtProcessEnd); EndWorkDone says whether
// that was done.
void GiveBackAll();
bool EndWorkDone();
// Called by BootPc: a process may start with signals blocked (env --block-signal); those the
// program relies on to end, stop and go on are unblocked.
void UnblockHandledSignals();
// Called on the main flow at start-up when something the program needs cannot be had: gives the
// terminal back, writes one line on standard error, "tasklab: " what failed, the call and why
// (strerror of error), and ends the process with exit code 1.
[[noreturn]] void StartFailed(const char* what, const char* call, int error);
// Called by the keyboard thread when the terminal is gone (end of input, a hang-up): gives
// everything back and ends the process as a hang-up does, even when SIGHUP was ignored (nohup),
// as the program has nothing left to show on. Async-signal-safe.
[[noreturn]] void EndOnHangUp();

// ---- Interrupts (interrupts.cpp) ----------------------------------------------------------------

// Called by BootPc on the main thread, which becomes the processor: installs the two interrupt
// signals' handlers and starts the timer.
void StartInterrupts();
// Puts back the interrupt signals' earlier handlers. Both stay blocked on the main thread, so a
// signal still pending is never taken. Async-signal-safe.
void RestoreInterruptHandlers();
// Called by the orderly end on the main thread: blocks the interrupt signals and masks interrupts
// for good; one still pending is never taken.
void BlockInterruptsForGood();
// Called by the keyboard thread once it has latched a byte: raises IRQ1 on the main thread.
void RaiseKeyboardInterrupt();
// Called by the timer thread when a tick fell due while the processor ran: raises IRQ0.
void RaiseTimerInterrupt();
// Any flow (async-signal-safe): a processor asleep in its halt wakes and looks again, at the
// display's work among the rest. Costs a system call only when it sleeps.
void WakeProcessor();
// Starts a device thread with every signal blocked but those that report its own faults, so that
// the interrupts and the job-control signals all go to the main thread. Returns 0, or the error
// of pthread_create.
int StartDeviceThread(pthread_t* thread, void* (*body)(void*));
// Waits at most the given milliseconds for a device thread to end; true when it did.
bool JoinDeviceThread(pthread_t thread, int millis);

// ---- Timer (timer.cpp) -------------------------------------------------------------------------

// Called by StartInterrupts: the ticks' deadlines from now on, and the timer thread.
void StartTimer();
// No tick is taken any more, by the processor or the thread, and the thread ends.
// Async-signal-safe.
void StopTimer();
// Called by the orderly end: the same, and waits briefly for the thread.
void EndTimer();
// The monotonic clock, in ns and in whole ms; and its reading at power on. Async-signal-safe.
uint64_t MonotonicNanos();
int64_t MonotonicMillis();
uint64_t PoweredOnNanos();
// The deadline of the next tick not yet taken, on the monotonic clock.
uint64_t NextTickAt();
// Claims the tick due at now, if one is: true once, for one taker, however many flows ask. Ticks
// overdue by more than one merge into it. Async-signal-safe.
bool TakeDueTick(uint64_t now);
// Called by the processor as it halts: it watches the deadlines itself, and the thread rests.
void ProcessorWatchesTimer();
// Called by the processor as it leaves its halt: the thread raises the next tick if the processor
// still runs a little after its deadline, and does the display's work while it runs on.
void TimerWatchesProcessor();

// ---- Keyboard controller (keyboard.cpp) ---------------------------------------------------------

// Called by the take-over before the keyboard thread runs: asks the terminal, in one round trip,
// whether it reads UTF-8 (a cursor position report after a two-byte character), which of the
// modes of TerminalAnswers it knows or has set (DECRQM), and whether it speaks the kitty keyboard
// protocol; waits briefly for the answers. Keys read meanwhile are kept.
TerminalAnswers AskTerminal(int fd);
// The decoder takes press, repeat and release events from the kitty protocol from now on.
void UseKittyEvents();
// Starts the keyboard thread reading key bytes from fd.
void StartKeyboard(int fd);
// Wakes the keyboard thread to look at the terminal again (the process went on in the
// background, to be noticed in the foreground). Async-signal-safe.
void WakeKeyboard();
// Called by the orderly end: stops the keyboard thread and waits briefly for it.
void StopKeyboard();

// ---- The terminal's character set (charset.cpp) ------------------------------------------------

// Called by the take-over when the terminal counts bytes: the byte of each glyph in the 8-bit
// character set of the locale (LC_CTYPE), an ASCII stand-in where the set lacks the glyph; or
// nullptr when the set cannot show the Russian alphabet (or is UTF-8, which the terminal does
// not read).
const GlyphTable* EightBitGlyphs();
// The same for a character set named as iconv names it ("KOI8-R"). No glyph is sent as a byte of
// the C1 range (80h-9Fh), which 8-bit terminals take as controls.
const GlyphTable* GlyphsOfCharset(const char* codeset);

// ---- Terminfo (terminfo.cpp) -------------------------------------------------------------------

// Called at the take-over, before the terminal is changed: the capabilities that the terminal's
// compiled terminfo entry gives, found through the terminfo database by the terminal's name
// (TERM). Only a regular file of an entry's size is read, and nothing at its place (a FIFO) makes
// the call wait. None for a terminal without an entry; synchronized output stays as the record's
// default, for the start-up query to settle.
TerminalCapabilities CapabilitiesFromTerminfo(const char* term);
// The capabilities of a compiled entry already read (both the legacy and the 32-bit-number
// format); false when the bytes are no entry.
bool ParseTerminfo(const unsigned char* data, size_t size, TerminalCapabilities& caps);

// ---- Video memory's marks (terminal_pc.cpp) -----------------------------------------------------

// Video memory marks what changed since the display last took its marks: a bit for each row
// (RowMark, renderer.h) and one for the cursor's place or shape, so that a frame copies and
// compares only the rows marked.
constexpr uint32_t CursorMark = uint32_t{1} << ScreenRows;
// Any flow, inside interrupt handlers too (async-signal-safe): marks rows or the cursor as
// changed; the first mark after a frame tells the display (VideoChanged).
void MarkVideoChanged(uint32_t marks);
// Called by the display: the marks set since it last took them, now cleared.
uint32_t TakeVideoMarks();
// Whether anything is marked.
bool VideoMarked();
// Called by the display: copies the marked rows of video memory into out (VideoMemoryBytes), each
// byte as PeekVideo reads it; the other rows of out stay as they were.
void CopyVideoRows(uint32_t rows, uint8_t* out);

// ---- Display (display.cpp) ----------------------------------------------------------------------

// Starts the display showing video memory on fd, with the terminal's colours and capabilities.
void StartDisplay(int fd, ColourMode mode, const TerminalCapabilities& caps);
// Called when video memory's marks were clear and are set now, on any flow, inside interrupt
// handlers too (async-signal-safe): the display renders a frame at its next chance.
void VideoChanged();
// Called by the processor in its halt, before it sleeps, and by the timer thread while the
// processor runs (async-signal-safe): renders and writes a frame if one is due, or writes what the
// terminal had not taken of the last. Returns when the display wants to be served again (a frame
// held back by the rate, the rest of one the terminal does not take, another flow serving just
// now), on the monotonic clock in ns, or 0 when it waits for a change.
uint64_t ServeDisplay(uint64_t nowNanos);
// Stops the display writing: returns once no write of another thread is under way (a write
// never waits for the terminal). True when the terminal may have only part of a frame: one still
// being written, or one whose rest it has not taken. Async-signal-safe.
bool HoldDisplay();
// Lets a held display go on, redrawing the whole screen. Async-signal-safe.
void ReleaseDisplay();
// The terminal changed its size: redraw it whole. Async-signal-safe.
void DisplayResized();
// Called by the orderly end: the display shows nothing more.
void StopDisplay();
