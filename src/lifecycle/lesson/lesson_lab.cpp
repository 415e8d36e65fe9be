// The lab's comparisons for the page: the whole program on the virtual PC, as tasklab-trace runs
// it, under conditions the page asks for, with the seed, keys and span it gives; what comes back
// is what the trace tool would write for the same options (the figures as trace.json's otherData
// holds them, timeline.svg, summary.txt). Part of the page's export module (lesson_export.cpp),
// which a Web Worker of the page runs for this (lesson-lab-worker.js), so that a run of ten
// virtual minutes keeps the page's main thread free.

#include <cstdint>
#include <sstream>
#include <string>

#include "base/checks.h"
#include "lifecycle/lesson/page_conditions.h"
#include "lifecycle/trace/virtual_run.h"
#include "platform/platform.h"
#include "state/conditions.h"
#include "tools/trace/trace_run.h"

// A failed run-time check on the virtual PC ends its run with the check's report; the place in
// the code is not known in WebAssembly and is given as 0.
void RunError(RunErrorCode code) {
    EndWithRunError(static_cast<uint8_t>(code), RunErrorReport(code, 0));
}

namespace {

std::string figures, svg, summary, error;

}  // namespace

extern "C" {

// One run: seconds of virtual time (1 to 3600), the seed, the key script ("5s:F2 12.5s:F2"), the
// program's two arguments ("1 0") and the conditions; russian for the words of the picture and
// the summary. 0 when it ran, with its three texts by tasklab_lab_text; 1 when the options are
// not a run, with the reason as text 3.
__attribute__((used)) int tasklab_lab_run(double seconds, double seed, const char* keys,
                                          const char* arguments, int bufferSize, int minSliceBase,
                                          int maxSliceBase, int roundRobin, int yield,
                                          int russian) {
    trace::VirtualRunSettings settings;
    settings.seconds = static_cast<uint64_t>(seconds);
    settings.seed = static_cast<uint64_t>(seed);
    const bool valid = ConditionsFromPage(bufferSize, minSliceBase, maxSliceBase, roundRobin, yield,
                                          settings.conditions);
    settings.lab = true;
    std::istringstream words(arguments);
    settings.arguments.clear();
    for (std::string word; words >> word;)
        settings.arguments.push_back(word);
    if (settings.seconds < 1 || settings.seconds > 3600 || !valid) {
        error = "the span or the conditions lie outside the lab's limits";
        return 1;
    }
    if (!trace::ParseKeyScript(keys, settings.keys, error))
        return 1;
    const trace::Timeline timeline = trace::BuildTimeline(trace::RunVirtually(settings));
    const trace::Language language =
        russian != 0 ? trace::Language::Russian : trace::Language::English;
    figures = "{" + trace::LabFields(timeline) + "}";
    std::ostringstream picture;
    trace::WriteTimelineSvg(timeline, picture, language);
    svg = picture.str();
    std::ostringstream text;
    trace::WriteSummary(timeline, text, language);
    summary = text.str();
    return 0;
}

// The last run's texts: 0 the figures (JSON), 1 timeline.svg, 2 summary.txt, 3 the last error; in
// UTF-8, each until the next run.
__attribute__((used)) const char* tasklab_lab_text(int which) {
    switch (which) {
        case 0:
            return figures.c_str();
        case 1:
            return svg.c_str();
        case 2:
            return summary.c_str();
        default:
            return error.c_str();
    }
}
}
