// The screen model: cells of the 80x25 colour text screen, and the one text writer that knows of
// the moving symbol.
//
// Cell (x, y), column 1 to 80 and row 1 to 25, begins at byte (y - 1) * 160 + (x - 1) * 2 of video
// memory: its character (code page 866), then its attribute (foreground bits 0-3, background bits
// 4-6, blink bit 7). A coordinate outside the screen is a range error (201).
#pragma once

#include <cstdint>

#include "base/text.h"
#include "platform/platform.h"
#include "screen/layout.h"

// The attributes that the system writes, each on black: white for the names, labels, meter,
// numbers and clock; yellow for the indicators and slice lengths; light blue for the running
// line's text and black for its blanks; magenta for the moving symbol.
constexpr uint8_t AttrWhite = Attribute(Colour::White, Colour::Black);
constexpr uint8_t AttrYellow = Attribute(Colour::Yellow, Colour::Black);
constexpr uint8_t AttrLightBlue = Attribute(Colour::LightBlue, Colour::Black);
constexpr uint8_t AttrMagenta = Attribute(Colour::Magenta, Colour::Black);
constexpr uint8_t AttrBlack = Attribute(Colour::Black, Colour::Black);
static_assert(AttrWhite == 0x0F && AttrYellow == 0x0E && AttrLightBlue == 0x09 &&
              AttrMagenta == 0x05 && AttrBlack == 0x00);

// Reads one cell's character or attribute directly.
uint8_t CellChar(int16_t x, int16_t y);
uint8_t CellAttr(int16_t x, int16_t y);
// Writes one cell directly, its attribute first and then its character.
void PutCell(int16_t x, int16_t y, uint8_t ch, uint8_t attr);

// Writes a cell that the moving symbol may cover, as a writer that does not go through WriteAt
// must (the running line): when the cell is the symbol's, its saved cell becomes what was written,
// so that the symbol's next step never brings back what the writer has replaced. Only with
// interrupts masked (inside a handler), so that no step of the symbol falls inside the cell.
void PutCellOverSymbol(int16_t x, int16_t y, uint8_t ch, uint8_t attr);

// Puts the text into the position's row from its column rightwards, all in one attribute, cut at
// column 80; a start column above 80 writes nothing. Keeps the symbol's saved cell current. Runs
// in every flow.
void WriteAt(const Text& text, uint8_t attribute, CellPosition at);

// Sets the console's window to a rectangle of the layout; the console's cursor goes to its upper
// left corner. Called by the main flow's drawing through the console (start-up, a page clear).
void SetConsoleWindow(const ScreenRect& rect);

// Hides (2000h) or shows (0607h) the hardware cursor.
void SetCursorShape(uint16_t shape);
