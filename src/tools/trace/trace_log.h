// The trace's log: the events of the ring with what is known of the run, and their file (what the
// real program writes with TASKLAB_TRACE, and what `tasklab-trace --from` reads). The program
// links this part alone; the drawing of a run (trace_run.h) is the trace tool's.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "state/conditions.h"
#include "state/trace.h"

namespace trace {

struct Run {
    std::string arguments;           // the program's two arguments, "1 0"
    std::string seed;                // the virtual PC's seed; empty for a run on the terminal PC
    uint64_t lost = 0;               // events the ring lost before the first one kept
    std::vector<TraceEvent> events;  // ends with RunEnd
    // The conditions it ran under; lab when they were asked for (the trace tool's --buffer,
    // --slices, --policy, --yield, or the page's lab): the files then tell them and the lab's
    // figures. A run of the terminal program has the original's, and its files are as before.
    RunConditions conditions;
    bool lab = false;
};

// ---- The log file: a header, then one line an event ----

void WriteLog(const Run& run, std::ostream& out);
// False with a one-line reason (naming the line) when the text is not such a log.
bool ReadLog(std::istream& in, Run& run, std::string& error);
// Ends the recording and writes the ring's events into the file at path (PrepareRecording, then
// FinishRecording). Gives what the user must be told, a line each: that the file could not be
// written, that the ring lost its oldest events; empty when neither.
std::string SaveRing(const std::string& path, const std::string& arguments);

// Text read from a log, made fit to show: each byte outside printable ASCII as \xNN and a
// backslash as \\, so that no control byte of a log reaches a terminal or a file drawn from it.
std::string Printable(const std::string& text);
// The first `most` bytes of a log's text, made printable, in double quotes; "..." after the
// quotes where the text went on. For the messages that quote a log.
std::string QuotedExcerpt(const std::string& text, size_t most = 60);

// ---- The recording of a real run (TASKLAB_TRACE) ----
//
// Made ready before the run, before the terminal is taken: the place of the file is checked and a
// temporary file is made beside it, in the same folder. Written at the run's end, whichever end
// it is (Esc, an end signal, a crash, a lost terminal), with async-signal-safe calls and fixed
// storage only: the ring into the temporary file, which then takes the file's place whole, so
// that the path holds either what it held before or the whole new log.

// The longest line of the log, its line end included: an event, or the arguments' line.
constexpr size_t LogLineBytes = 600;

// Called once before the run. False, with the reason as one line in notice ("cannot write the
// trace PATH: REASON\n"), when no file can be written at the path: a missing folder, one that
// cannot be written, a path that is a folder or another thing than a file (/dev/full), a file
// that cannot be written or that the end could not replace (another user's in a sticky folder),
// a file system without room.
bool PrepareRecording(const std::string& path, const std::string& arguments, std::string& notice);
// Ends the recording and writes its file, once; any later call does nothing and returns true.
// Puts into notice (room bytes, NUL-terminated, cut short when it must be; NoticeBytes hold the
// longest) what the user must be told, as SaveRing gives it. False when the file could not be
// written; what the path held before is then left as it was, and a log written whole that could
// not take its place is kept under its temporary name, which the notice gives. Async-signal-safe.
constexpr size_t NoticeBytes = 2 * LogLineBytes + 3 * PATH_MAX;
bool FinishRecording(char* notice, size_t room);

}  // namespace trace
