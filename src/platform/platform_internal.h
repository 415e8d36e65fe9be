// What the PCs share below the platform interface: the emulated BIOS, the console's state, and
// the few hooks by which the common code asks the PC it runs on to do its part. Only code in
// src/platform includes this.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/platform.h"

// ---- Emulated BIOS (bios.cpp) ----

// BIOS data area 0040:006Ch: ticks since midnight; at TicksPerDay it goes back to 0.
uint32_t BiosTickCount();
void SetBiosTickCount(uint32_t ticks);

// The BIOS's own handlers, the first entries of vectors 08h and 09h. The timer's counts the tick
// (with its midnight wrap) and acknowledges; the keyboard's reads port 60h and acknowledges.
void BiosTimerHandler();
void BiosKeyboardHandler();

// Puts the BIOS handlers into both vectors (power on).
void ResetVectors();
// Puts the BIOS handlers back into each vector that holds anything else. Returns true when a
// vector had been taken.
bool GiveBackVectors();

// Runs the handler in the vector. Called by the interrupt controller alone, which has already
// masked interrupts and unmasks them afterwards.
void RunVector(Vector vector);

// End of interrupt for the vector's line (20h to port 20h), in interrupt_controller.cpp. For the
// keyboard it also lets the keyboard controller latch its next byte into port 60h.
void AcknowledgeInterrupt(Vector vector);

// ---- Hooks each PC provides (terminal/, virtual/ and browser/) ----
// The interrupt controller's own are in interrupt_controller.h.

// Called before any console operation that draws (window, clear, colours, cursor): on the terminal
// PC the display takes the terminal's screen over at the first such call.
void ConsoleWillDraw();

// Called after the console's cursor moved or changed its shape, on any flow, inside interrupt
// handlers too: on the terminal PC the display shows it with its next frame.
void ConsoleCursorChanged();

// Before the screen has been taken over, console text goes to the host's own terminal rather than
// into video memory: the PC does so and returns true. Otherwise it returns false.
bool ConsoleTextToHost(const Text& text, bool lineEnd);

// ---- Console state (console.cpp) ----

// Puts the console in its start state: the whole screen as window, the cursor at (x, y) of the
// screen and the current attribute attr with blink off.
void ResetConsole(uint8_t attr, int16_t x, int16_t y);
uint8_t ConsoleAttribute();
// Where the console's cursor stands on the screen (1-based); the display shows it there.
int16_t ConsoleCursorX();
int16_t ConsoleCursorY();
// The shape last given to SetCursorType, kept for the display.
uint16_t CursorShape();
void SetCursorShapeState(uint16_t shape);

// ---- Arguments and random source (arguments.cpp, random.cpp) ----

void SetArguments(int argc, char** argv);
// Called by each PC at every end of the process, once all is given back: what the program asked
// for with AtProcessEnd, once; false when it said so.
bool RunProcessEnd();
void SeedRandom(uint64_t seed);
// The fraction carried between pauses, in thousandths of a timer input clock cycle.
void ResetPauseCarry();
