/*
 * Runs start-up before the take-over, because the handlers installed there use fields that
 * start-up fills.
 */
#include "lifecycle/program.h"

#include "lifecycle/command_line.h"
#include "lifecycle/dispatcher.h"
#include "lifecycle/startup.h"
#include "lifecycle/takeover.h"

void RunProgram() {
    ParseCommandLine();
    StartUp();
    TakeOver();
    Dispatcher();
}
