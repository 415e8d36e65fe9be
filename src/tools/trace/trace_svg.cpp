// timeline.svg: the run as a picture to project. A lane for each thread with a bar for each slice
// (its colour why it ended, its ticks written on it where they fit), the buffer's fill as a step
// curve under them, a dashed line and a label for each key, and a time axis in seconds and ticks.
// A run longer than DetailMicros is drawn twice: its start in detail, then the whole of it.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/trace/trace_run.h"

namespace trace {

namespace {

constexpr uint64_t DetailMicros = 10'000'000;

// The picture's measures, in pixels.
constexpr double Width = 1600;
constexpr double PlotLeft = 200;
constexpr double PlotRight = Width - 40;
constexpr double PlotWidth = PlotRight - PlotLeft;
constexpr double LaneHeight = 46;
constexpr double LaneGap = 8;
constexpr double FillHeight = 120;
constexpr double KeyRowHeight = 20;
constexpr double MinBarWidth = 1.5;
constexpr double DigitWidth = 9;      // of the bars' 15 px numbers
constexpr double LabelCharWidth = 8;  // of the keys' 14 px labels, a little more than most
constexpr double MinSecondsGap = 90;  // between two labels of the seconds axis
constexpr double MinTicksGap = 60;    // and of the ticks axis

constexpr const char* Font = "DejaVu Sans, Verdana, Arial, sans-serif";

struct EndingStyle {
    const char* fill;
    const char* text;  // the colour of the numbers on it
};
// By Ending: colours that stay apart for most kinds of colour blindness (Okabe and Ito).
constexpr EndingStyle EndingStyles[EndingCount] = {
    {"#0072B2", "#FFFFFF"},  // ran out: blue
    {"#D55E00", "#FFFFFF"},  // gave up, buffer full: vermilion
    {"#E69F00", "#000000"},  // gave up, buffer empty: orange
    {"#999999", "#000000"},  // stopped: grey
    {"#CC79A7", "#000000"},  // gave up, search at its end: purple
    {"#56B4E9", "#000000"},  // cut by the end of the run: sky blue
};
constexpr const char* FillColour = "#009E73";
constexpr const char* FillShade = "#CCEBE1";

std::string Num(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", v);
    std::string s = text;
    if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0)
        s.resize(s.size() - 2);
    return s == "-0" ? "0" : s;
}

std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string Seconds(uint64_t micros, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(micros) / 1e6);
    return text;
}

std::string Text(double x, double y, const std::string& text, int size,
                 const std::string& extra = "") {
    return "<text x=\"" + Num(x) + "\" y=\"" + Num(y) + "\" font-size=\"" + std::to_string(size) +
           "\"" + (extra.empty() ? "" : " " + extra) + ">" + Escaped(text) + "</text>\n";
}

// The first step of the list that leaves at least minGap pixels between two labels.
double StepFor(const std::vector<double>& steps, double unitsPerPixel, double minGap) {
    for (double step : steps) {
        if (step / unitsPerPixel >= minGap)
            return step;
    }
    return steps.back();
}

// A triangle pointing up at (x, y), 12 px high.
std::string PageClearMark(double x, double y) {
    return "<path class=\"page-clear\" d=\"M" + Num(x) + " " + Num(y) +
           "l-6 12h12z\" fill=\"#000000\"/>\n";
}

// One panel: the run from `from` to `to`, its top at y. Returns its height.
class Panel {
  public:
    Panel(const Timeline& t, uint64_t from, uint64_t to, std::ostream& out)
        : t_(t), from_(from), to_(to), out_(out) {}

    double Draw(const std::string& heading, double top) {
        const std::vector<KeyPlace> keyPlaces = PlaceKeyLabels();
        int rows = 0;
        for (const KeyPlace& p : keyPlaces)
            rows = std::max(rows, p.row + 1);
        out_ << "<g class=\"panel\" data-from=\"" << from_ << "\" data-to=\"" << to_ << "\">\n";
        out_ << Text(24, top + 20, heading, 18, "font-weight=\"bold\"");
        const double keysTop = top + 34;
        const double lanesTop = keysTop + rows * KeyRowHeight + 6;
        const double fillTop = lanesTop + 2 * LaneHeight + LaneGap + 16;
        const double fillBottom = fillTop + FillHeight;
        DrawLanes(lanesTop);
        DrawFill(fillTop);
        DrawKeys(keyPlaces, keysTop, fillBottom);
        const double bottom = DrawAxis(fillBottom + 8);
        out_ << "</g>\n";
        return bottom - top;
    }

  private:
    double X(uint64_t micros) const {
        const uint64_t at = std::clamp(micros, from_, to_);
        return PlotLeft +
               static_cast<double>(at - from_) / static_cast<double>(to_ - from_) * PlotWidth;
    }
    double MicrosPerPixel() const { return static_cast<double>(to_ - from_) / PlotWidth; }
    bool Shows(uint64_t start, uint64_t end) const { return end >= from_ && start <= to_; }

    void DrawLanes(double top) {
        for (int lane = 0; lane < 2; ++lane) {
            const double y = top + lane * (LaneHeight + LaneGap);
            const auto thread = static_cast<TraceThread>(lane);
            out_ << Text(PlotLeft - 12, y + LaneHeight / 2 + 6, ThreadName(thread), 17,
                         "text-anchor=\"end\"");
            out_ << "<rect x=\"" << Num(PlotLeft) << "\" y=\"" << Num(y) << "\" width=\""
                 << Num(PlotWidth) << "\" height=\"" << Num(LaneHeight)
                 << "\" fill=\"#F4F4F4\"/>\n<g stroke=\"#FFFFFF\" stroke-width=\"0.6\">\n";
            for (const Slice& s : t_.slices) {
                if (s.thread == thread && Shows(s.start, s.end))
                    DrawBar(s, y);
            }
            out_ << "</g>\n";
        }
        // Each page clear of the output window: a small triangle under the output lane.
        const double below = top + 2 * LaneHeight + LaneGap + 1;
        for (uint64_t at : t_.pageClears) {
            if (Shows(at, at))
                out_ << PageClearMark(X(at), below);
        }
    }

    void DrawBar(const Slice& s, double y) {
        const double x = X(s.start);
        const double w = std::max(X(s.end) - x, MinBarWidth);
        const EndingStyle& style = EndingStyles[static_cast<int>(s.ending)];
        out_ << "<rect class=\"slice\" x=\"" << Num(x) << "\" y=\"" << Num(y) << "\" width=\""
             << Num(w) << "\" height=\"" << Num(LaneHeight) << "\" fill=\"" << style.fill << "\"";
        // Where a bar is wide enough to point at, the browser tells its figures on hover.
        if (to_ - from_ <= DetailMicros) {
            out_ << "><title>"
                 << Escaped(Seconds(s.start, 3) + " s: given " +
                            std::to_string(s.ticksGivenAtStart) + ", ran " +
                            std::to_string(s.ticksRun) + ", " + EndingName(s.ending))
                 << "</title></rect>\n";
        } else {
            out_ << "/>\n";
        }
        const std::string ticks = std::to_string(s.ticksRun);
        if (w >= static_cast<double>(ticks.size()) * DigitWidth + 4) {
            out_ << Text(
                x + w / 2, y + LaneHeight / 2 + 5, ticks, 15,
                std::string("text-anchor=\"middle\" stroke=\"none\" fill=\"") + style.text + "\"");
        }
    }

    double FillY(double top, int count) const {
        return top + FillHeight - FillHeight * count / BufferCapacity;
    }

    void DrawFill(double top) {
        out_ << Text(PlotLeft - 12, top + FillHeight / 2 + 6, "buffer fill", 17,
                     "text-anchor=\"end\"");
        for (int count : {0, 5, 10, 15}) {
            const double y = FillY(top, count);
            out_ << "<line x1=\"" << Num(PlotLeft) << "\" y1=\"" << Num(y) << "\" x2=\""
                 << Num(PlotRight) << "\" y2=\"" << Num(y) << "\" stroke=\"#DDDDDD\"/>\n";
            out_ << Text(PlotLeft - 6, y + 5, std::to_string(count), 13,
                         "text-anchor=\"end\" fill=\"#555555\"");
        }
        // The step curve: each count from its change to the next. The changes that fall on one
        // column of the picture draw one vertical line there, from the least to the most of them,
        // ending at the last.
        int count = 0;
        size_t i = 0;
        for (; i < t_.fill.size() && t_.fill[i].at <= from_; ++i)
            count = t_.fill[i].count;
        std::string path = "M" + Num(PlotLeft) + " " + Num(FillY(top, count));
        while (i < t_.fill.size() && t_.fill[i].at <= to_) {
            const std::string x = Num(X(t_.fill[i].at));
            int least = t_.fill[i].count, most = least;
            for (; i < t_.fill.size() && t_.fill[i].at <= to_ && Num(X(t_.fill[i].at)) == x; ++i) {
                count = t_.fill[i].count;
                least = std::min(least, count);
                most = std::max(most, count);
            }
            path += "H" + x;
            if (least != most)
                path += "V" + Num(FillY(top, least)) + "V" + Num(FillY(top, most));
            path += "V" + Num(FillY(top, count));
        }
        const double endX = X(std::min(to_, t_.end));
        path += "H" + Num(endX);
        out_ << "<path d=\"" << path << "V" << Num(FillY(top, 0)) << "H" << Num(PlotLeft)
             << "Z\" fill=\"" << FillShade << "\" stroke=\"none\"/>\n";
        out_ << "<path class=\"fill\" d=\"" << path << "\" fill=\"none\" stroke=\"" << FillColour
             << "\" stroke-width=\"2\"/>\n";
    }

    struct KeyPlace {
        int row;        // -1: outside the panel
        bool leftSide;  // the label stands left of its line, which is too near the right edge
    };

    // Each label right of its line (left of it near the picture's right edge), in the first row
    // where it clears the one before it.
    std::vector<KeyPlace> PlaceKeyLabels() const {
        std::vector<KeyPlace> places;
        std::vector<double> rowEnds;
        for (const KeyMark& k : t_.keys) {
            if (!Shows(k.at, k.at)) {
                places.push_back({-1, false});
                continue;
            }
            const double x = X(k.at);
            const double w = static_cast<double>(CharacterCount(KeyLabel(k))) * LabelCharWidth + 8;
            const bool leftSide = x + w > Width - 8;
            const double left = leftSide ? x - w : x;
            size_t row = 0;
            while (row < rowEnds.size() && rowEnds[row] > left)
                ++row;
            if (row == rowEnds.size())
                rowEnds.push_back(0);
            rowEnds[row] = left + w;
            places.push_back({static_cast<int>(row), leftSide});
        }
        return places;
    }

    void DrawKeys(const std::vector<KeyPlace>& places, double top, double bottom) {
        for (size_t i = 0; i < t_.keys.size(); ++i) {
            if (places[i].row < 0)
                continue;
            const double x = X(t_.keys[i].at);
            const double labelY = top + places[i].row * KeyRowHeight + 14;
            out_ << "<line class=\"key\" x1=\"" << Num(x) << "\" y1=\"" << Num(labelY - 14)
                 << "\" x2=\"" << Num(x) << "\" y2=\"" << Num(bottom)
                 << "\" stroke=\"#000000\" stroke-width=\"1.5\" stroke-dasharray=\"5 3\"/>\n";
            out_ << Text(places[i].leftSide ? x - 4 : x + 4, labelY, KeyLabel(t_.keys[i]), 14,
                         places[i].leftSide ? "font-weight=\"bold\" text-anchor=\"end\""
                                            : "font-weight=\"bold\"");
        }
    }

    // The seconds under the plot, the ticks under them. Returns the bottom.
    double DrawAxis(double top) {
        out_ << "<line x1=\"" << Num(PlotLeft) << "\" y1=\"" << Num(top) << "\" x2=\""
             << Num(PlotRight) << "\" y2=\"" << Num(top) << "\" stroke=\"#000000\"/>\n";
        const double secondsStep =
            StepFor({0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800},
                    MicrosPerPixel() / 1e6, MinSecondsGap);
        const int decimals = secondsStep < 1 ? 1 : 0;
        out_ << Text(PlotLeft - 30, top + 22, "seconds", 14, "text-anchor=\"end\"");
        const auto first =
            static_cast<int64_t>(std::ceil(static_cast<double>(from_) / 1e6 / secondsStep));
        for (int64_t i = first;; ++i) {
            const auto at =
                static_cast<uint64_t>(std::llround(static_cast<double>(i) * secondsStep * 1e6));
            if (at > to_)
                break;
            const double x = X(at);
            out_ << "<line x1=\"" << Num(x) << "\" y1=\"" << Num(top) << "\" x2=\"" << Num(x)
                 << "\" y2=\"" << Num(top + 6) << "\" stroke=\"#000000\"/>\n";
            out_ << Text(x, top + 22, Seconds(at, decimals), 14, "text-anchor=\"middle\"");
        }
        const double ticksStep =
            StepFor({1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000, 50000},
                    MicrosPerPixel() / MicrosPerTick, MinTicksGap);
        out_ << Text(PlotLeft - 30, top + 42, "ticks", 14, "text-anchor=\"end\" fill=\"#555555\"");
        const auto firstTick =
            static_cast<int64_t>(std::ceil(static_cast<double>(from_) / MicrosPerTick / ticksStep));
        for (int64_t i = firstTick;; ++i) {
            const double tick = static_cast<double>(i) * ticksStep;
            const auto at = static_cast<uint64_t>(std::llround(tick * MicrosPerTick));
            if (at > to_)
                break;
            out_ << Text(X(at), top + 42, std::to_string(static_cast<int64_t>(tick)), 13,
                         "text-anchor=\"middle\" fill=\"#555555\"");
        }
        return top + 52;
    }

    const Timeline& t_;
    uint64_t from_, to_;
    std::ostream& out_;
};

bool Occurs(const Timeline& t, Ending ending) {
    return std::any_of(t.slices.begin(), t.slices.end(),
                       [ending](const Slice& s) { return s.ending == ending; });
}

// The swatches of the endings the run shows (ran out always), the fill, the keys and the page
// clears, their top at y, in as many rows as they need. Returns the bottom.
double DrawLegend(const Timeline& t, double y, std::ostream& out) {
    constexpr double LegendCharWidth = 8.6;  // of its 15 px labels, a little more than most
    constexpr double RowHeight = 26;
    double x = PlotLeft;
    // Each item: its swatch at (x, y), 20 by 18 px, then its label.
    const auto item = [&](const std::string& label,
                          const std::function<std::string(double, double)>& swatch) {
        const double width = 26 + static_cast<double>(label.size()) * LegendCharWidth;
        if (x > PlotLeft && x + width > Width - 20) {
            x = PlotLeft;
            y += RowHeight;
        }
        out << swatch(x, y) << Text(x + 26, y + 14, label, 15);
        x += width + 26;
    };
    out << Text(PlotLeft - 12, y + 14, "slice ended:", 15, "text-anchor=\"end\"");
    for (int e = 0; e < EndingCount; ++e) {
        const auto ending = static_cast<Ending>(e);
        if (ending != Ending::RanOut && !Occurs(t, ending))
            continue;
        item(EndingName(ending), [e](double sx, double sy) {
            return "<rect x=\"" + Num(sx) + "\" y=\"" + Num(sy) +
                   "\" width=\"20\" height=\"18\" fill=\"" + EndingStyles[e].fill + "\"/>\n";
        });
    }
    item("buffer fill (0 to 15)", [](double sx, double sy) {
        return "<line x1=\"" + Num(sx) + "\" y1=\"" + Num(sy + 9) + "\" x2=\"" + Num(sx + 20) +
               "\" y2=\"" + Num(sy + 9) + "\" stroke=\"" + FillColour + "\" stroke-width=\"3\"/>\n";
    });
    item("key", [](double sx, double sy) {
        return "<line x1=\"" + Num(sx + 10) + "\" y1=\"" + Num(sy) + "\" x2=\"" + Num(sx + 10) +
               "\" y2=\"" + Num(sy + 18) +
               "\" stroke=\"#000000\" stroke-width=\"1.5\" stroke-dasharray=\"5 3\"/>\n";
    });
    if (!t.pageClears.empty()) {
        item("output window cleared",
             [](double sx, double sy) { return PageClearMark(sx + 10, sy + 3); });
    }
    return y + 18;
}

}  // namespace

void WriteTimelineSvg(const Timeline& t, std::ostream& out, Language) {
    const uint64_t end = std::max(t.end, t.begin + 1);
    const bool detail = end - t.begin > DetailMicros;
    // The height is known only once the panels are drawn, so they are drawn first.
    std::ostringstream panels;
    double y = DrawLegend(t, 90, panels) + 14;
    if (detail) {
        y += Panel(t, t.begin, t.begin + DetailMicros, panels)
                 .Draw("The first " + Seconds(DetailMicros, 0) + " s in detail", y);
        y += 24;
    }
    y += Panel(t, t.begin, end, panels)
             .Draw(detail ? "The whole run, " + Seconds(end - t.begin, 1) + " s" : "The whole run",
                   y);
    const double height = y + 16;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << Num(Width) << "\" height=\""
        << Num(height) << "\" viewBox=\"0 0 " << Num(Width) << " " << Num(height)
        << "\" font-family=\"" << Font << "\">\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"#FFFFFF\"/>\n";
    std::string title = "tasklab " + t.arguments + " · ";
    title += t.seed.empty() ? "recorded on the terminal PC" : "virtual PC, seed " + t.seed;
    title += " · " + Seconds(t.end - t.begin, 1) + " s, " + std::to_string(t.ticks) + " ticks";
    if (t.lost > 0)
        title += " · the first " + std::to_string(t.lost) + " events lost";
    out << Text(24, 40, title, 26, "font-weight=\"bold\"");
    out << Text(24, 72,
                "Which thread the dispatcher gave each slice to, how many ticks it ran and why it "
                "ended; how full the buffer was; what each key did.",
                16, "fill=\"#333333\"");
    out << panels.str() << "</svg>\n";
}

}  // namespace trace
