#include "lifecycle/startup.h"

#include <iterator>

#include "platform/platform.h"
#include "screen/layout.h"
#include "screen/screen.h"
#include "state/shared_state.h"

namespace {

constexpr Text Title = "Процесс работы с простыми числами"_cp866;

constexpr Text HelpLines[] = {
    "F1 - Старт/Стоп потока поиска      F2 - Старт/Стоп потока вывода"_cp866,
    "F3 - Старт/Стоп движения строки    F4 - Старт/Стоп часов"_cp866,
    "F5 - Старт/Стоп движения символа"_cp866,
    "0/1 - +/- время потока поиска      2/3 - +/- время потока вывода"_cp866,
    "4/5 - +/- скорости бегущей строки, 7/6 - +/- скорости движения символа"_cp866,
    "Esc - выход"_cp866,
};
// One line a row of the help window, its last row left free, so that the window never scrolls.
static_assert(std::size(HelpLines) == HelpWindow.bottom - HelpWindow.top);

// 1 or -1, by one random draw.
int16_t RandomDirection() {
    return Random(2) == 1 ? 1 : -1;
}

void GiveStartValues() {
    shared.exitRequested.store(false);

    const TimeOfDay now = GetTimeOfDay();
    shared.clockHour = now.hour;
    shared.clockMinute = now.minute;
    shared.clockSecond = now.second;
    shared.clockMillis = static_cast<uint16_t>(now.hundredths * 10);

    shared.moveDelay.store(StartMoveDelay);
    shared.moveTicks = 0;
    shared.moveDX = RandomDirection();
    shared.moveDY = RandomDirection();
    shared.symbolX.store(static_cast<int16_t>(SymbolStartColumn + Random(SymbolStartColumns)));
    shared.symbolY.store(static_cast<int16_t>(SymbolStartRow + Random(SymbolStartRows)));
    shared.symbolOn.store(true);
    shared.clockOn.store(true);
    shared.lineOn.store(true);

    shared.bufferCount = 0;
    shared.candidate = 1;

    shared.lineSpeed.store(StartLineSpeed);
    shared.lineTicks = 0;
    shared.lineStart = LineStartBeforeFirstStep;

    shared.searchState.store(ThreadState::Active);
    shared.outputState.store(ThreadState::Waiting);

    shared.outColumn = OutputFirstColumnCounter;
    shared.outRow = OutputFirstRow;

    shared.searchExtra.store(0);
    shared.outputExtra.store(0);
}

}  // namespace

// Called by StartUp while the main flow is the only flow. The console's window is the whole
// screen and its attribute the one it had at start; every cell is covered, so nothing of the
// earlier screen shows.
void DrawLayout() {
    ConsoleTextBackground(Colour::Black);
    ConsoleClear();
    SetConsoleWindow(FrameRect);
    ConsoleTextBackground(Colour::Blue);
    ConsoleClear();
    SetConsoleWindow(FrameInterior);
    ConsoleTextBackground(Colour::Black);
    ConsoleClear();
    ConsoleTextColor(Colour::White);  // the current attribute is 0Fh from here on

    SetConsoleWindow(WholeScreen);
    ConsoleGotoXY(TitleColumn, TitleRow);
    ConsoleWrite(Title);

    WriteAt("Поток 1:"_cp866, AttrWhite, {.column = ThreadNameColumn, .row = SearchLabelRow});
    WriteAt("Поток 2:"_cp866, AttrWhite, {.column = ThreadNameColumn, .row = OutputLabelRow});

    SetConsoleWindow(HelpWindow);
    for (const Text& line : HelpLines)
        ConsoleWriteLine(line);
}

// The second stage of the main flow, after the command line has been accepted.
void StartUp() {
    Randomize();
    DrawLayout();
    GiveStartValues();
}
