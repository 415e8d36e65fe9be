#include "lifecycle/program.h"

#include "lifecycle/command_line.h"
#include "lifecycle/startup.h"
#include "platform/platform.h"

void RunProgram() {
    ParseCommandLine();
    StartUp();
    EndProcess(0);
}
