// The program: the system on the terminal PC.
//
// With TASKLAB_TRACE=FILE in the environment the run is traced into the fixed ring, and FILE is
// written at the orderly end, after the terminal has been given back (`tasklab-trace --from FILE`
// draws it). Without it nothing of the run changes.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "lifecycle/program.h"
#include "platform/platform.h"
#include "state/trace.h"
#include "tools/trace/trace_log.h"

namespace {

std::string tracePath;
std::string traceArguments;

// At the orderly end's quick exit, once the terminal is back: the ring into the file, and a line
// on stderr when it could not be written or lost its oldest events.
void WriteTrace() {
    const std::string notice = trace::SaveRing(tracePath, traceArguments);
    if (!notice.empty())
        std::fprintf(stderr, "tasklab: %s", notice.c_str());
}

// Called once, before the program runs.
void TraceWhenAsked(int argc, char** argv) {
    const char* path = std::getenv("TASKLAB_TRACE");
    if (path == nullptr || path[0] == '\0')
        return;
    tracePath = path;
    for (int i = 1; i < argc; ++i)
        traceArguments += (i > 1 ? " " : "") + std::string(argv[i]);
    std::at_quick_exit(WriteTrace);
    StartTrace();
}

}  // namespace

int main(int argc, char** argv) {
    BootPc(argc, argv);
    TraceWhenAsked(argc, argv);
    RunProgram();
}
