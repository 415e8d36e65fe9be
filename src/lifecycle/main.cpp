// The program: the system on the terminal PC.

#include "lifecycle/program.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    BootPc(argc, argv);
    RunProgram();
}
