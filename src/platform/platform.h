// The PC that the system runs on: its text screen, interrupt vectors, keyboard port, BIOS and DOS
// services, as a small set of free functions.
//
// Three PCs implement them: the terminal PC (src/platform/terminal), on which the program really
// runs inside a Linux terminal; the virtual PC (src/platform/virtual), deterministic and in
// virtual time, on which the unit tests and the trace tool run; and the browser PC
// (src/platform/browser), in WebAssembly in a web page. Nothing above this layer knows which one
// it is on, nor anything of terminals, signals, escape sequences or browsers.
#pragma once

#include <cstdint>

#include "base/param.h"
#include "base/text.h"

// ---- Text screen: 80x25 colour text mode ----

constexpr uint16_t CellBytes = 2;  // character, then attribute

// The colours of the text mode, as the attribute byte holds them: a foreground takes any of the
// sixteen (bits 0-3), a background one of the first eight (bits 4-6; bit 7 is blink).
enum class Colour : uint8_t {
    Black = 0,
    Blue = 1,
    Green = 2,
    Cyan = 3,
    Red = 4,
    Magenta = 5,
    Brown = 6,
    LightGray = 7,
    DarkGray = 8,
    LightBlue = 9,
    LightGreen = 10,
    LightCyan = 11,
    LightRed = 12,
    LightMagenta = 13,
    Yellow = 14,
    White = 15,
};
constexpr uint16_t RowBytes = ScreenColumns * CellBytes;
constexpr uint16_t VideoMemoryBytes = RowBytes * ScreenRows;

// One byte of video memory (offset 0 to 3999). Any flow may read and write it at any time, with
// no lock: each byte is an atomic of its own, as on the adapter's bus.
uint8_t PeekVideo(uint16_t offset);
void PokeVideo(uint16_t offset, uint8_t value);

// BIOS video service 01h (int 10h): the cursor's first scan line in the high byte, its last in
// the low byte.
void SetCursorType(uint16_t shape);
// The two shapes the system sets: hidden, and the underline of colour text mode, as DOS leaves it.
constexpr uint16_t CursorHidden = 0x2000;     // bit 5 of the first scan line set
constexpr uint16_t CursorUnderline = 0x0607;  // scan lines 6 to 7

// ---- Interrupts ----

enum class Vector : uint8_t {
    Timer = 0x08,     // IRQ0, 1,193,182 / 65,536 Hz: one tick every 54.9254 ms
    Keyboard = 0x09,  // IRQ1, one interrupt for every byte the keyboard sends
};

// What a vector holds. A handler is entered with interrupts masked and must not unmask them; it
// passes the interrupt on by calling the handler that was in the vector before it, which keeps
// the BIOS's state and acknowledges the interrupt.
using InterruptHandler = void (*)();

InterruptHandler GetVector(Vector vector);
void SetVector(Vector vector, InterruptHandler handler);

enum class Port : uint16_t {
    KeyboardData =
        0x60,  // the scan code of the key event under way; reading it twice gives the
               // same byte, and the next one comes only once the interrupt is acknowledged
};
uint8_t ReadPort(Port port);

// The processor's halt: sleeps until an interrupt has been handled. An interrupt handled since
// the previous return counts, so no wake-up is ever lost between a test and the halt.
void WaitForInterrupt();

// Masks interrupts (CLI) and returns whether they were unmasked before; RestoreInterrupts puts
// that back (STI when it was). An interrupt that arrives while masked waits and is then taken.
bool DisableInterrupts();
void RestoreInterrupts(bool wereEnabled);

// Keeps interrupts masked for the guard's lifetime.
class InterruptsMasked {
  public:
    InterruptsMasked() : wereEnabled_(DisableInterrupts()) {}
    ~InterruptsMasked() { RestoreInterrupts(wereEnabled_); }
    InterruptsMasked(const InterruptsMasked&) = delete;
    InterruptsMasked& operator=(const InterruptsMasked&) = delete;

  private:
    bool wereEnabled_;
};

// Called before every access to a field that crosses flows (the shared state's SharedAtomic), as
// a processor may take an interrupt between any two instructions. A PC whose interrupts come by
// themselves (the terminal PC) needs nothing here: the point is an empty inline and costs nothing.
// A PC that itself decides when interrupts arrive is built with TASKLAB_SHARED_ACCESS_POINTS and
// implements it, so that it can take one there (the virtual PC, when a test asks it to).
#ifdef TASKLAB_SHARED_ACCESS_POINTS
void SharedAccessPoint();
#else
inline void SharedAccessPoint() {}
#endif

// ---- Time and chance ----

struct TimeOfDay {
    uint16_t hour;        // 0 to 23
    uint16_t minute;      // 0 to 59
    uint16_t second;      // 0 to 59
    uint16_t hundredths;  // 0 to 99
};
TimeOfDay GetTimeOfDay();

// Waits whole ticks of the BIOS tick count, the fraction of a tick carried from call to call, so
// that pauses average millis; a call may return at once. Across midnight the wait counts the
// ticks that pass, not the count's value.
void Delay(uint16_t millis);

// BIOS time service 00h (int 1Ah): the tick count since midnight, as the timer's first handler
// keeps it. Safe inside an interrupt handler.
uint32_t ReadTickCount();
// Microseconds since power on: virtual time on a PC that keeps it, the host's monotonic clock
// otherwise. It never goes back. Safe inside an interrupt handler; not a drawing operation, so
// reading it changes nothing of the run.
uint64_t MicrosSincePowerOn();

// Seeds the random source from the time of day.
void Randomize();
// A uniform integer from 0 to n - 1 (n at least 1).
uint16_t Random(uint16_t n);

// ---- Arguments and process ----

int16_t ParamCount();
// Argument i (1 to ParamCount()) as the bytes it was given, cut at 255; empty for any other i.
Text ParamStr(int16_t i);

[[noreturn]] void EndProcess(uint8_t exitCode);

// Called once by the program's entry point, before the program runs: last is called once at the
// end of the process, after everything the program took has been given back, whichever end it
// is (the orderly one, an end signal, a crash, a failed run-time test). It must be
// async-signal-safe. When it returns false, an orderly end with exit code 0 ends with 1.
void AtProcessEnd(bool (*last)());

// Gives back what the program took (both vectors to their BIOS handlers), shows the one-line
// report to the user and ends the process with code. Safe inside an interrupt handler.
[[noreturn]] void EndWithRunError(uint8_t code, const Text& report);

// ---- Console: a text window on the screen, with a current attribute and a cursor ----

// The console window, corners inclusive, in screen coordinates; the cursor goes to its top-left.
void ConsoleWindow(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
// Every cell of the window becomes a blank in the current attribute; the cursor goes to (1, 1).
void ConsoleClear();
// Bits 0-3 of the current attribute := the colour; bit 7 (blink) := 0.
void ConsoleTextColor(Colour colour);
// Bits 4-6 of the current attribute := the colour's low three bits.
void ConsoleTextBackground(Colour colour);
// The cursor to (x, y) of the window, (1, 1) its top-left; a place outside the window is ignored.
void ConsoleGotoXY(int16_t x, int16_t y);
// Text at the cursor in the current attribute, wrapping at the window's right edge.
void ConsoleWrite(const Text& text);
// Text, then a line end: the cursor to the first column of the next row, the window scrolling up
// one row when the cursor passes its bottom.
void ConsoleWriteLine(const Text& text);

// ---- Power on ----

// Called once by the program's entry point before anything else: keeps the arguments, puts the
// BIOS handlers into the vectors and starts the timer.
void BootPc(int argc, char** argv);
