// The program: the system on the terminal PC.
//
// With TASKLAB_TRACE=FILE in the environment the run is traced into the fixed ring, and FILE is
// written at the end, whichever end it is, after the terminal has been given back
// (`tasklab-trace --from FILE` draws it). A FILE that cannot be written is told before the run,
// and the program then ends with exit code 1 before it takes the terminal. Without it nothing of
// the run changes.

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "lifecycle/program.h"
#include "platform/platform.h"
#include "state/trace.h"
#include "tools/trace/trace_log.h"

namespace {

constexpr uint8_t TraceRefusedExitCode = 1;

// Writes "tasklab: " and the notice on stderr. Async-signal-safe.
void Tell(const char* notice) {
    constexpr char Prefix[] = "tasklab: ";
    if (write(STDERR_FILENO, Prefix, sizeof Prefix - 1) < 0 ||
        write(STDERR_FILENO, notice, std::strlen(notice)) < 0) {
        // Nowhere else to say it.
    }
}

// At the process's end, once the terminal is back, inside a signal handler too: the ring into
// the file, and a line on stderr when it could not be written or lost its oldest events.
bool WriteTrace() {
    static char notice[trace::NoticeBytes];
    const bool written = trace::FinishRecording(notice, sizeof notice);
    if (notice[0] != '\0')
        Tell(notice);
    return written;
}

// Called once, before the program runs.
void TraceWhenAsked(int argc, char** argv) {
    const char* path = std::getenv("TASKLAB_TRACE");
    if (path == nullptr || path[0] == '\0')
        return;
    std::string arguments;
    for (int i = 1; i < argc; ++i)
        arguments += (i > 1 ? " " : "") + std::string(argv[i]);
    std::string notice;
    if (!trace::PrepareRecording(path, arguments, notice)) {
        Tell(notice.c_str());
        EndProcess(TraceRefusedExitCode);
    }
    AtProcessEnd(WriteTrace);
    StartTrace();
}

}  // namespace

int main(int argc, char** argv) {
    BootPc(argc, argv);
    TraceWhenAsked(argc, argv);
    RunProgram();
}
