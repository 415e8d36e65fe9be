// The host terminal (host_terminal.cpp): the controlling terminal's descriptor, its saved modes,
// and the codes that take it over and give it back. Only src/platform/terminal includes this.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/terminal/terminal_lock.h"

// Called by BootPc: opens the controlling terminal, and the same terminal a second time for the
// give-back's writes. False when the process has none. Should the second open fail, its error
// goes into *secondOpenError, for the start to report.
bool OpenHostTerminal(int* secondOpenError = nullptr);
// Called by the terminal's claim before anything of the terminal changes: takes the program's
// lock on its terminal (terminal_lock.h).
TerminalLock LockHostTerminal();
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
// Called once by the terminal's claim: raw mode, the alternate screen, no cursor, a blank screen.
// False when the terminal's modes cannot be read or set (no terminal after all). A signal that
// comes at any moment of it gives back what has been changed so far.
bool TakeOverTerminal();
// Called once the terminal has answered: the keypad in application mode and xterm's keypad told
// from the main row, xterm's Alt+key as ESC and the key, the kitty keyboard protocol's flags
// pushed where it has it; and the
// give-back made to fit (synchronized output ended only where the terminal knows it, the keypad
// modes back as they were).
void UseTerminalAnswers(const TerminalAnswers& answers);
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
