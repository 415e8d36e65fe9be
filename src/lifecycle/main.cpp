// The program: the system on the terminal PC.
//
// With TASKLAB_TRACE=FILE in the environment the run is traced into the fixed ring, and FILE is
// written at the orderly end, after the terminal has been given back (`tasklab-trace --from FILE`
// draws it). Without it nothing of the run changes.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "lifecycle/program.h"
#include "platform/platform.h"
#include "state/trace.h"
#include "tools/trace/trace_run.h"

namespace {

std::string tracePath;
std::string traceArguments;

// At the orderly end's quick exit, once the terminal is back: the ring into the file, and a line
// on stderr when it could not be written or lost its oldest events.
void WriteTrace() {
    StopTrace();
    trace::Run run;
    run.arguments = traceArguments;
    run.lost = TraceLost();
    for (uint32_t i = 0; i < TraceKept(); ++i)
        run.events.push_back(TraceEventAt(i));
    errno = 0;
    std::ofstream file(tracePath, std::ios::binary | std::ios::trunc);
    if (file)
        trace::WriteLog(run, file);
    file.close();
    if (!file) {
        std::fprintf(stderr, "tasklab: cannot write the trace %s: %s\n", tracePath.c_str(),
                     errno != 0 ? std::strerror(errno) : "write failed");
    }
    if (run.lost > 0) {
        std::fprintf(stderr,
                     "tasklab: the trace's ring overflowed: the first %llu events were lost, the "
                     "last %u are in %s\n",
                     static_cast<unsigned long long>(run.lost), TraceKept(), tracePath.c_str());
    }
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
