// The pieces timeline.svg is drawn with: its measures, the look of each ending (a colour and a
// pattern, and a mark for a slice too thin to show its pattern), texts and numbers as SVG, the
// steps of an axis, the legend, and each thread's share of the processor in even stretches of a
// long run.
// Only trace_svg.cpp uses them.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "tools/trace/trace_run.h"

namespace trace::svg {

// The picture's measures, in pixels at its own width. No text is smaller than MinTextSize, so that
// on a projector that shows the picture 1024 pixels wide a text is still 10 pixels high.
constexpr double Width = 1600;
constexpr double PlotLeft = 230;
constexpr double PlotRight = Width - 40;
constexpr double PlotWidth = PlotRight - PlotLeft;
constexpr int MinTextSize = 16;
constexpr int LabelSize = 18;    // the lanes' names
constexpr int HeadingSize = 20;  // a panel's heading
constexpr int TitleSize = 26;
// Widths of a character, a little more than most, for the places of the texts: DejaVu Sans at
// 16 px, and bold.
constexpr double CharWidth = 9.8;
constexpr double BoldCharWidth = 10.8;

constexpr const char* Font = "DejaVu Sans, Verdana, Arial, sans-serif";

// "12.5", "3": one decimal at most, none when it is 0.
std::string Num(double v);
std::string Escaped(const std::string& text);
std::string Seconds(uint64_t micros, int decimals);
// A text element; extra holds further attributes.
std::string Text(double x, double y, const std::string& text, int size,
                 const std::string& extra = "");
// A width in pixels for a text of the given size, bold or not.
double TextWidth(const std::string& text, int size, bool bold = false);

// The first step of the list that leaves at least minGap pixels between two labels, and past the
// list's end its last step times 2, 5, 10, 20 and so on: any span gets a handful of labels.
double StepFor(const std::vector<double>& steps, double unitsPerPixel, double minGap);

// ---- The endings ----

// <defs> with a pattern for each ending but ran out (a plain colour): stripes for the buffer full,
// dots for the buffer empty, crossing lines for the search at its end, level lines for stopped,
// backward stripes for cut; and the drain's hatching.
std::string EndingPatterns();
// The fill attribute's value for a bar of the ending.
std::string EndingFill(Ending ending);
// A slice given up, drawn too thin for its pattern, also gets a mark under its bar: a triangle
// pointing down for the buffer full, a circle for the buffer empty, a diamond for the search at
// its end. Empty for the endings without one. (x, y) is the mark's top middle; it is 12 px high.
std::string EndingMark(Ending ending, double x, double y);
bool HasMark(Ending ending);
constexpr double MarkHeight = 12;
constexpr const char* DrainFill = "url(#drain)";

// A triangle pointing up at (x, y), 12 px high: a page clear of the output window.
std::string PageClearMark(double x, double y);

// ---- The legend ----

// The swatches of the endings the run shows (ran out always), each with its mark where it has
// one, the changed lengths, the drain, the fill, the keys and the page clears, their top at y, in
// as many rows as they need. Returns the bottom.
double DrawLegend(const Timeline& t, double y, Language language, std::ostream& out);

// ---- Shares of a long run ----

// One even stretch of the run: for each thread and ending, the microseconds of the stretch its
// slices took.
struct ShareBucket {
    uint64_t from, to;
    uint64_t micros[2][EndingCount];
    // The buffer's count in the stretch: the least, the most, and the mean over its time.
    int leastFill, mostFill;
    double meanFill;
};
// The stretches of bucketMicros from the run's begin to its end, the last one shorter where the
// run ends inside it.
std::vector<ShareBucket> Shares(const Timeline& t, uint64_t bucketMicros);
// The stretch's length for a run from begin to end: one second, or the least of 2, 5, 10, 15, 30
// s, 1, 2, 5, 10, 15, 30 min, and so on, whose bars are at least 2 px wide.
uint64_t ShareBucketMicros(uint64_t begin, uint64_t end);

}  // namespace trace::svg
