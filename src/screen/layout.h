// The screen's layout: where each part of the picture stands on the 80x25 screen, and the colours
// of the PC's text mode it is drawn in. Columns 1 to 80 and rows 1 to 25, as the screen writer and
// the console count them; a rectangle's corners are inclusive. Plain numbers only, so that a
// reader finds the whole picture here:
//
//   row  1       blank; the clock in corner 1 or 2; the running line on row choice 0
//   row  2       the blue frame's top edge; the title over it from column 25, on black
//   rows 3-4     "Поток 1:" / "Поток 2:" at column 30, the state label at 40, the slice label at 50
//   row  5       the fill meter from column 25
//   rows 7-16    the output window, columns 5 to 78; numbers go on rows 7 to 13
//   row 17       the frame's bottom edge (its sides: columns 1 and 80 of rows 3 to 16)
//   rows 18-23   the six help lines from column 2; the indicators at column 25 of rows 23 and 24
//   row 25       blank; the clock in corner 3 or 4; the running line on row choice 1
//
// The moving symbol goes anywhere on the screen.
#pragma once

#include <cstdint>

#include "base/param.h"
#include "platform/platform.h"

// ---- Colours: the text mode's sixteen, as the attribute byte holds them ----

// The sixteen are the PC's (Colour, platform/platform.h). The attribute byte of a foreground on
// a background:
constexpr uint8_t Attribute(Colour foreground, Colour background) {
    return static_cast<uint8_t>(static_cast<uint8_t>(background) << 4 |
                                static_cast<uint8_t>(foreground));
}

// ---- Places ----

// A cell of the screen: its column (1 to 80) and its row (1 to 25), as one value, so that a column
// and a row go together into a writer and never stand for each other or for a count.
struct CellPosition {
    int16_t column;
    int16_t row;
};

struct ScreenRect {
    int16_t left;
    int16_t top;
    int16_t right;
    int16_t bottom;
};

// The screen's edges: the moving symbol turns at them, the clock and the running line keep to
// the first and the last row.
constexpr int16_t LeftColumn = 1;
constexpr int16_t RightColumn = ScreenColumns;
constexpr int16_t TopRow = 1;
constexpr int16_t BottomRow = ScreenRows;
constexpr ScreenRect WholeScreen = {LeftColumn, TopRow, RightColumn, BottomRow};

// The blue frame is what is left of FrameRect once FrameInterior is cleared black again.
constexpr ScreenRect FrameRect = {1, 2, 80, 17};
constexpr ScreenRect FrameInterior = {2, 3, 79, 16};

// The title's first character, over the frame's top edge.
constexpr int16_t TitleColumn = 25;
constexpr int16_t TitleRow = FrameRect.top;

// Each thread's row: its name at ThreadNameColumn, its state label (11 characters) and "Время
// вышло   " at StateLabelColumn, its slice label at SliceLabelColumn. Column 50 is shared by
// the last characters of the first two and the first of the third: whichever comes last shows.
constexpr int16_t SearchLabelRow = 3;
constexpr int16_t OutputLabelRow = 4;
constexpr int16_t ThreadNameColumn = 30;
constexpr int16_t StateLabelColumn = 40;
constexpr int16_t SliceLabelColumn = 50;

// The fill meter's label; the percentage follows it.
constexpr CellPosition FillMeterAt = {.column = 25, .row = 5};

// The output window, which a page clear wipes as a whole. A page holds seven rows of numbers. A
// number is printed from column outColumn + OutputColumnOffset; a number with its blank keeps
// outColumn + length + 1 at OutputLastColumnCounter or below (its blank at column 79 at the
// furthest).
constexpr ScreenRect OutputWindow = {5, 7, 78, FrameInterior.bottom};
constexpr int16_t OutputFirstRow = OutputWindow.top;
constexpr int16_t OutputLastRow = 13;
constexpr int16_t OutputFirstColumnCounter = 2;
constexpr int16_t OutputLastColumnCounter = 75;
constexpr int16_t OutputColumnOffset = 5;

// The help lines go through the console's window below the frame, one a row from its top (rows
// 18 to 23); its last row stays free of them, so the window never scrolls.
constexpr ScreenRect HelpWindow = {2, 18, 79, 24};

// The two indicators, under the help lines' short ends.
constexpr int16_t IndicatorColumn = 25;
constexpr int16_t DelayIndicatorRow = 23;
constexpr int16_t SpeedIndicatorRow = 24;

// The clock (hh:mm:ss) in a left or a right corner of the first or the last row. A right corner
// starts at column 71, so the clock ends at 78 and columns 79 and 80 stay free.
constexpr int16_t ClockLength = 8;
constexpr int16_t ClockLeftColumn = LeftColumn;
constexpr int16_t ClockRightColumn = 71;

// The running line's start column before its first step, one beyond the row: the first step
// lowers it to the last column before any cell is written.
constexpr int16_t LineStartBeforeFirstStep = ScreenColumns + 1;

// The moving symbol's first cell is drawn from these many columns and rows from the given start:
// columns 40 to 59, rows 12 to 21.
constexpr int16_t SymbolStartColumn = 40;
constexpr int16_t SymbolStartColumns = 20;
constexpr int16_t SymbolStartRow = 12;
constexpr int16_t SymbolStartRows = 10;
