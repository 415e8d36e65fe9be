// The run so far as the trace tool writes it (trace.json, timeline.svg), for the page's downloads:
// a module of its own, which the page fetches only when one is asked for, so that the drawing
// does not weigh on the page's first load. The page copies the events of the program's trace ring
// into it, oldest first, and asks for a file.

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "lifecycle/lesson/page_conditions.h"
#include "state/conditions.h"
#include "state/trace.h"
#include "tools/trace/trace_run.h"

namespace {

std::vector<TraceEvent> events;
std::string exported;
RunConditions runConditions;  // the page's run's, which the files then tell with its figures
bool lab = false;

}  // namespace

// Nothing runs at the start: the page calls the functions below.
int main() {
    return 0;
}

extern "C" {

// Room for count events of 24 bytes (state/trace.h), for the page to copy the ring's into.
__attribute__((used)) TraceEvent* tasklab_export_events(uint32_t count) {
    events.assign(count, TraceEvent{});
    return events.data();
}

// The conditions of the run the page exports next, the lab's: its files then tell them and the
// run's figures, as the trace tool's do for a run under them. The page hands the run's own, which
// its entry point took (tasklab_set_conditions); any others leave the export as it was.
__attribute__((used)) void tasklab_export_conditions(int bufferSize, int minSliceBase,
                                                     int maxSliceBase, int roundRobin, int yield) {
    if (ConditionsFromPage(bufferSize, minSliceBase, maxSliceBase, roundRobin, yield,
                           runConditions))
        lab = true;
}

// The events copied in, with the ring's lost count and the program's arguments ("1 0"), as
// trace.json (kind 0) or timeline.svg (kind 1), in UTF-8, its names and labels in Russian (russian
// set) or English; its length in bytes by tasklab_export_length. The text stays until the next
// call.
__attribute__((used)) const char* tasklab_export_run(double lost, const char* arguments, int kind,
                                                     bool russian) {
    trace::Run run;
    run.arguments = arguments;
    run.lost = static_cast<uint64_t>(lost);
    run.events = events;
    run.conditions = runConditions;
    run.lab = lab;
    trace::Timeline timeline = trace::BuildTimeline(run);
    timeline.browserPc = true;
    const trace::Language language = russian ? trace::Language::Russian : trace::Language::English;
    std::ostringstream out;
    if (kind == 0)
        trace::WriteTraceJson(timeline, out, language);
    else
        trace::WriteTimelineSvg(timeline, out, language);
    exported = out.str();
    return exported.c_str();
}

__attribute__((used)) uint32_t tasklab_export_length() {
    return static_cast<uint32_t>(exported.size());
}
}
