// The console: a window on the text screen, a current attribute and a cursor; text written into it
// wraps at the window's right edge and scrolls it up at its bottom. It draws into video memory
// through PokeVideo on every PC alike; only the main flow uses it.

#include <atomic>

#include "platform/platform_internal.h"

namespace {

struct Console {
    int16_t left = 1, top = 1, right = ScreenColumns, bottom = ScreenRows;
    uint8_t attr = 0x07;
};

Console console;
// The display thread reads the cursor, so its place and shape are atomics.
std::atomic<int16_t> cursorX{1};
std::atomic<int16_t> cursorY{1};
std::atomic<uint16_t> cursorShape{CursorUnderline};

// Every change of the cursor is told to the PC, whose display shows it.
void StoreCursorX(int16_t x) {
    cursorX.store(x);
    ConsoleCursorChanged();
}
void StoreCursorY(int16_t y) {
    cursorY.store(y);
    ConsoleCursorChanged();
}
void StoreCursorShape(uint16_t shape) {
    cursorShape.store(shape);
    ConsoleCursorChanged();
}

uint16_t Offset(int16_t x, int16_t y) {
    return static_cast<uint16_t>((y - 1) * RowBytes + (x - 1) * CellBytes);
}

void PutCell(int16_t x, int16_t y, uint8_t ch, uint8_t attr) {
    const uint16_t at = Offset(x, y);
    PokeVideo(at, ch);
    PokeVideo(static_cast<uint16_t>(at + 1), attr);
}

// Moves the window's rows up by one and blanks its last row.
void ScrollUp() {
    for (int16_t y = console.top; y < console.bottom; ++y) {
        for (int16_t x = console.left; x <= console.right; ++x) {
            const uint16_t below = Offset(x, static_cast<int16_t>(y + 1));
            PutCell(x, y, PeekVideo(below), PeekVideo(static_cast<uint16_t>(below + 1)));
        }
    }
    for (int16_t x = console.left; x <= console.right; ++x)
        PutCell(x, console.bottom, ' ', console.attr);
}

void LineEnd() {
    StoreCursorX(console.left);
    if (cursorY.load() >= console.bottom) {
        ScrollUp();
    } else {
        StoreCursorY(static_cast<int16_t>(cursorY.load() + 1));
    }
}

void WriteChars(const Text& text) {
    for (std::size_t i = 0; i < text.length; ++i) {
        PutCell(cursorX.load(), cursorY.load(), text.chars[i], console.attr);
        if (cursorX.load() >= console.right) {
            LineEnd();
        } else {
            StoreCursorX(static_cast<int16_t>(cursorX.load() + 1));
        }
    }
}

}  // namespace

void ResetConsole(uint8_t attr, int16_t x, int16_t y) {
    console = Console{};
    console.attr = static_cast<uint8_t>(attr & 0x7F);
    StoreCursorX(x);
    StoreCursorY(y);
    StoreCursorShape(CursorUnderline);
}

uint8_t ConsoleAttribute() {
    return console.attr;
}
int16_t ConsoleCursorX() {
    return cursorX.load();
}
int16_t ConsoleCursorY() {
    return cursorY.load();
}
uint16_t CursorShape() {
    return cursorShape.load();
}
void SetCursorShapeState(uint16_t shape) {
    StoreCursorShape(shape);
}

void ConsoleWindow(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    ConsoleWillDraw();
    // A window that does not fit the screen is ignored: the window, the cursor and the attribute
    // stay as they were.
    if (x1 < 1 || y1 < 1 || x2 > ScreenColumns || y2 > ScreenRows || x1 > x2 || y1 > y2)
        return;
    console.left = x1;
    console.top = y1;
    console.right = x2;
    console.bottom = y2;
    StoreCursorX(x1);
    StoreCursorY(y1);
}

void ConsoleClear() {
    ConsoleWillDraw();
    for (int16_t y = console.top; y <= console.bottom; ++y) {
        for (int16_t x = console.left; x <= console.right; ++x)
            PutCell(x, y, ' ', console.attr);
    }
    StoreCursorX(console.left);
    StoreCursorY(console.top);
}

void ConsoleTextColor(Colour colour) {
    ConsoleWillDraw();
    console.attr = static_cast<uint8_t>((console.attr & 0x70) | static_cast<uint8_t>(colour));
}

void ConsoleTextBackground(Colour colour) {
    ConsoleWillDraw();
    console.attr =
        static_cast<uint8_t>((console.attr & 0x8F) | ((static_cast<uint8_t>(colour) & 0x07) << 4));
}

void ConsoleGotoXY(int16_t x, int16_t y) {
    ConsoleWillDraw();
    const int sx = console.left + x - 1;
    const int sy = console.top + y - 1;
    if (x < 1 || y < 1 || sx > console.right || sy > console.bottom)
        return;
    StoreCursorX(static_cast<int16_t>(sx));
    StoreCursorY(static_cast<int16_t>(sy));
}

void ConsoleWrite(const Text& text) {
    if (ConsoleTextToHost(text, false))
        return;
    WriteChars(text);
}

void ConsoleWriteLine(const Text& text) {
    if (ConsoleTextToHost(text, true))
        return;
    WriteChars(text);
    LineEnd();
}
