#include "lifecycle/command_line.h"

#include "platform/platform.h"
#include "screen/layout.h"
#include "state/shared_state.h"

namespace {

struct Corner {
    Text argument;
    int16_t x;
    int16_t y;
};

// Argument 1: the clock's corner. A right corner starts at column 71, not at 80 - 8 + 1 = 73: the
// clock's 8 characters end at 78 and columns 79 and 80 stay free.
constexpr Corner Corners[] = {
    {"1"_cp866, ClockLeftColumn, TopRow},      // upper left
    {"2"_cp866, ClockRightColumn, TopRow},     // upper right
    {"3"_cp866, ClockLeftColumn, BottomRow},   // lower left
    {"4"_cp866, ClockRightColumn, BottomRow},  // lower right
};

struct LineRow {
    Text argument;
    int16_t row;
};

// Argument 2: the running line's row.
constexpr LineRow LineRows[] = {
    {"0"_cp866, TopRow},
    {"1"_cp866, BottomRow},
};

constexpr Text ErrorTitle = "Ошибка в параметрах"_cp866;

[[noreturn]] void UsageScreen() {
    ConsoleWriteLine(Text{});
    ConsoleWriteLine(ErrorTitle);
    ConsoleWriteLine(Text{});
    ConsoleWriteLine("Параметры программы:"_cp866);
    ConsoleWriteLine(Text{});
    ConsoleWriteLine("tasklab.exe c s"_cp866);
    ConsoleWriteLine("c - положение часов: 1 - верхний левый угол, 2 - верхний правый угол"_cp866);
    ConsoleWriteLine("                     3 - нижний левый угол, 4 - нижний правый угол"_cp866);
    ConsoleWriteLine("s - положение бегущей строки: 0 - верхняя строка экрана, 1 - нижняя"_cp866);
    EndProcess(0);
}

[[noreturn]] void ArgumentError(const Text& detail) {
    ConsoleWriteLine(Text{});
    ConsoleWriteLine(ErrorTitle);
    ConsoleWriteLine(detail);
    EndProcess(0);
}

}  // namespace

// Called once, first of all, by the main flow. Each argument is compared as a whole text, with
// nothing trimmed or converted; argument 1 is taken before argument 2 is looked at.
void ParseCommandLine() {
    if (ParamCount() != 2)
        UsageScreen();

    const Text corner = ParamStr(1);
    const Corner* chosenCorner = nullptr;
    for (const Corner& c : Corners) {
        if (corner == c.argument)
            chosenCorner = &c;
    }
    if (chosenCorner == nullptr)
        ArgumentError("Положение часов должно быть 1, 2, 3 или 4"_cp866);
    shared.clockX = chosenCorner->x;
    shared.clockY = chosenCorner->y;

    const Text line = ParamStr(2);
    const LineRow* chosenRow = nullptr;
    for (const LineRow& r : LineRows) {
        if (line == r.argument)
            chosenRow = &r;
    }
    if (chosenRow == nullptr) {
        ArgumentError("Положение бегущей строки должно быть 0 или 1"_cp866);
    }
    shared.lineRow = chosenRow->row;
}
