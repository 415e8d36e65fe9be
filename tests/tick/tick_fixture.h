// What the tests of the tick activities share: a started system with the tick handler on vector
// 08h in front of the emulated BIOS's.
#pragma once

#include <string>

#include "lifecycle/command_line.h"
#include "lifecycle/startup.h"
#include "support/fixture.h"
#include "tick/tick_handler.h"

class TickTest : public VirtualPcTest {
  protected:
    // Powers on with the two arguments and runs the command line and start-up, as the main flow
    // does before the take-over.
    void Start(const std::string& corner, const std::string& row, TimeOfDay time = {12, 0, 0, 0}) {
        PowerOn({.arguments = {corner, row}, .timeOfDay = time});
        ParseCommandLine();
        StartUp();
    }
    static void InstallTickHandler() {
        shared.oldTickHandler = GetVector(Vector::Timer);
        SetVector(Vector::Timer, TickHandler);
    }
    // Puts the symbol at (x, y) heading (dx, dy), its saved cell what the cell holds, without
    // drawing it.
    static void PlaceSymbol(int16_t x, int16_t y, int16_t dx, int16_t dy) {
        shared.symbolX.store(x);
        shared.symbolY.store(y);
        shared.moveDX = dx;
        shared.moveDY = dy;
        shared.savedChar.store(vpc::CharAt(x, y));
        shared.savedAttr.store(vpc::AttrAt(x, y));
    }
};
