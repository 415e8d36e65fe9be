// The terminal PC's video adapter (display.cpp): video memory, which marks what changed, and the
// display that shows it in the terminal. The platform interface's PeekVideo, PokeVideo and
// SetCursorType are its too. Only src/platform/terminal includes this.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/terminal/render_types.h"

// ---- Video memory's marks

// Video memory marks what changed since the display last took its marks: a bit for each row
// (RowMark) and one for the cursor's place or shape, so that a frame copies and compares only the
// rows marked.
constexpr uint32_t CursorMark = uint32_t{1} << ScreenRows;
// Any flow, inside interrupt handlers too (async-signal-safe): marks rows or the cursor as
// changed; the first mark after a frame wakes the processor to serve the display.
void MarkVideoChanged(uint32_t marks);
// Called by the display: the marks set since it last took them, now cleared.
uint32_t TakeVideoMarks();
// Whether anything is marked.
bool VideoMarked();

// ---- The display

// Called by the terminal's claim: starts the display showing video memory on fd, with the
// terminal's colours and capabilities; held, showing nothing, when the terminal has been given
// back meanwhile (a stop during the claim). Returns 0, or the error of the open of its own
// descriptor.
int StartDisplay(int fd, ColourMode mode, const TerminalCapabilities& caps, bool givenBack = false);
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
// Called by the terminal's give-back: whether a frame has set a cursor style of its own since the
// last call (the give-back then puts the terminal's default style back). Async-signal-safe.
bool TakeCursorStyled();
// Called by the orderly end: the display shows nothing more.
void StopDisplay();
