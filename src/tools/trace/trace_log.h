// The trace's log: the events of the ring with what is known of the run, and their file (what the
// real program writes with TASKLAB_TRACE, and what `tasklab-trace --from` reads). The program
// links this part alone; the drawing of a run (trace_run.h) is the trace tool's.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "state/trace.h"

namespace trace {

struct Run {
    std::string arguments;           // the program's two arguments, "1 0"
    std::string seed;                // the virtual PC's seed; empty for a run on the terminal PC
    uint64_t lost = 0;               // events the ring lost before the first one kept
    std::vector<TraceEvent> events;  // ends with RunEnd
};

// ---- The log file: a header, then one line an event ----

void WriteLog(const Run& run, std::ostream& out);
// False with a one-line reason (naming the line) when the text is not such a log.
bool ReadLog(std::istream& in, Run& run, std::string& error);
// Ends the recording and writes the ring's events into the file at path. Gives what the user must
// be told, a line each: that the file could not be written, that the ring lost its oldest events;
// empty when neither.
std::string SaveRing(const std::string& path, const std::string& arguments);

}  // namespace trace
