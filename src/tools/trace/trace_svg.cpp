// timeline.svg: the run as a picture to project. A lane for each thread with a bar for each slice
// (its colour and pattern why it ended, its ticks written on it where they fit, a mark under it
// where it is too thin to show its pattern), the buffer's fill as a step curve under them, a
// dashed line and a label for each key, the drain after Esc, and a time axis in seconds and ticks.
// A run longer than DetailMicros is drawn twice: its start in detail, then the whole of it; the
// whole of a run longer than SharesFromMicros, where single slices are thinner than a pixel, as
// each thread's share of every second (or of longer even stretches), by ending.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/trace/trace_run.h"
#include "tools/trace/trace_svg_parts.h"

namespace trace {

namespace {

using namespace svg;

constexpr uint64_t DetailMicros = 10'000'000;
constexpr uint64_t SharesFromMicros = 60'000'000;

constexpr double LaneHeight = 46;
constexpr double ShareLaneHeight = 90;
constexpr double LaneGap = MarkHeight + 10;  // under each lane: the marks of thin bars
constexpr double FillHeight = 120;
constexpr double PageClearHeight = 12;
constexpr double KeyRowHeight = 24;
constexpr int MaxKeyRows = 12;  // labels that would need more rows keep their line alone
constexpr double MinBarWidth = 1.5;
constexpr double MarkedBelowWidth = 6;   // a bar given up this thin gets its mark
constexpr double MinSecondsGap = 100;    // between two labels of the seconds axis
constexpr double MinTicksGap = 80;       // and of the ticks axis
constexpr const char* Grey = "#555555";  // 7:1 on white

// A label over the lanes: a key's (with its dashed line down), or the drain's.
struct Label {
    uint64_t at;
    std::string text;
    bool key;
};

// One panel: the run from `from` to `to`, its top at y; its lanes as slices or as shares.
class Panel {
  public:
    Panel(const Timeline& t, uint64_t from, uint64_t to, bool shares, Language language,
          std::ostream& out)
        : t_(t), from_(from), to_(to), shares_(shares), language_(language), out_(out) {
        if (shares_)
            buckets_ = Shares(t_, ShareBucketMicros(from_, to_));
    }

    // Returns the panel's height.
    double Draw(const std::string& heading, double top) {
        const std::vector<Label> labels = Labels();
        const std::vector<int> rows = PlaceLabels(labels);
        const int rowCount = rows.empty() ? 0 : *std::max_element(rows.begin(), rows.end()) + 1;
        out_ << "<g class=\"panel\" data-from=\"" << from_ << "\" data-to=\"" << to_ << "\">\n";
        out_ << Text(24, top + 22, heading, HeadingSize, "font-weight=\"bold\"");
        const double labelsTop = top + 36;
        const double lanesTop = labelsTop + rowCount * KeyRowHeight + 8;
        const double lane = shares_ ? ShareLaneHeight : LaneHeight;
        // Under the output lane its marks, then the page clears, then the fill.
        const double clearsTop = lanesTop + 2 * (lane + LaneGap);
        const double fillTop = clearsTop + PageClearHeight + 12;
        const double fillBottom = fillTop + FillHeight;
        DrawDrain(lanesTop, lanesTop + 2 * lane + LaneGap);
        if (shares_)
            DrawShares(lanesTop);
        else
            DrawLanes(lanesTop);
        DrawPageClears(clearsTop);
        DrawFill(fillTop);
        DrawLabels(labels, rows, labelsTop, fillBottom);
        const double bottom = DrawAxis(fillBottom + 8);
        out_ << "</g>\n";
        return bottom - top;
    }

  private:
    std::string Say(const char* english, const char* russian) const {
        return In(language_, {english, russian});
    }
    double X(uint64_t micros) const {
        const uint64_t at = std::clamp(micros, from_, to_);
        return PlotLeft +
               static_cast<double>(at - from_) / static_cast<double>(to_ - from_) * PlotWidth;
    }
    double MicrosPerPixel() const { return static_cast<double>(to_ - from_) / PlotWidth; }
    bool Shows(uint64_t start, uint64_t end) const { return end >= from_ && start <= to_; }

    void LaneName(TraceThread thread, double y, double height, const std::string& below = "") {
        const double middle = y + height / 2 + (below.empty() ? 6 : -2);
        out_ << Text(PlotLeft - 12, middle, ThreadName(thread, language_), LabelSize,
                     "text-anchor=\"end\"");
        if (!below.empty()) {
            out_ << Text(PlotLeft - 12, middle + 22, below, MinTextSize,
                         std::string("text-anchor=\"end\" fill=\"") + Grey + "\"");
        }
        out_ << "<rect x=\"" << Num(PlotLeft) << "\" y=\"" << Num(y) << "\" width=\""
             << Num(PlotWidth) << "\" height=\"" << Num(height) << "\" fill=\"#F4F4F4\"/>\n";
    }

    void DrawLanes(double top) {
        for (int lane = 0; lane < 2; ++lane) {
            const double y = top + lane * (LaneHeight + LaneGap);
            const auto thread = static_cast<TraceThread>(lane);
            LaneName(thread, y, LaneHeight);
            out_ << "<g stroke=\"#FFFFFF\" stroke-width=\"0.6\">\n";
            for (const Slice& s : t_.slices) {
                if (s.thread == thread && Shows(s.start, s.end))
                    DrawBar(s, y);
            }
            out_ << "</g>\n";
            DrawMarks(thread, y + LaneHeight + 3);
        }
    }

    void DrawBar(const Slice& s, double y) {
        const double x = X(s.start);
        const double w = std::max(X(s.end) - x, MinBarWidth);
        out_ << "<rect class=\"slice\" x=\"" << Num(x) << "\" y=\"" << Num(y) << "\" width=\""
             << Num(w) << "\" height=\"" << Num(LaneHeight) << "\" fill=\""
             << EndingFill(DrawnEnding(s)) << "\"";
        const bool changed = s.ticksGivenAtStart != s.ticksGivenAtEnd;
        const std::string given =
            changed ? std::to_string(s.ticksGivenAtStart) + "→" + std::to_string(s.ticksGivenAtEnd)
                    : std::to_string(s.ticksGivenAtStart);
        // Where a bar is wide enough to point at, the browser tells its figures on hover.
        if (to_ - from_ <= DetailMicros) {
            out_ << "><title>"
                 << Escaped(Seconds(s.start, 3) + Say(" s: given ", " с: дано ") + given +
                            Say(", ran ", ", отработано ") + std::to_string(s.ticksRun) + ", " +
                            SliceName(s, language_))
                 << "</title></rect>\n";
        } else {
            out_ << "/>\n";
        }
        // The ticks it ran; where a key changed its length on the way, the lengths at its start
        // and end instead, so that a slice that ran longer than it began with is not read as an
        // overrun.
        const std::string text = changed ? given : std::to_string(s.ticksRun);
        if (w >= TextWidth(text, MinTextSize) + 4) {
            out_ << Text(x + w / 2, y + LaneHeight / 2 + 6, text, MinTextSize,
                         "text-anchor=\"middle\" stroke=\"none\" fill=\"#FFFFFF\" "
                         "paint-order=\"stroke\" style=\"stroke:#000000;stroke-width:3px\"");
        }
    }

    // The marks of the slices given up too thin to show their pattern, one a few pixels apart.
    void DrawMarks(TraceThread thread, double y) {
        constexpr double Spacing = 8;
        double last[EndingCount];
        std::fill(std::begin(last), std::end(last), -1e9);
        for (const Slice& s : t_.slices) {
            if (s.thread != thread || !HasMark(s.ending) || !Shows(s.start, s.end))
                continue;
            const double x = X(s.start);
            if (X(s.end) - x >= MarkedBelowWidth || x - last[static_cast<int>(s.ending)] < Spacing)
                continue;
            last[static_cast<int>(s.ending)] = x;
            out_ << EndingMark(s.ending, x, y);
        }
    }

    // Each lane: for every stretch a bar as high as the lane is when the thread had all of it,
    // stacked by how its slices ended.
    void DrawShares(double top) {
        for (int lane = 0; lane < 2; ++lane) {
            const double y = top + lane * (ShareLaneHeight + LaneGap);
            LaneName(static_cast<TraceThread>(lane), y, ShareLaneHeight,
                     Say("share, 0 to 100 %", "доля, 0–100 %"));
            out_ << "<g class=\"shares\">\n";
            for (const ShareBucket& b : buckets_) {
                const double x = X(b.from);
                const double w = X(b.to) - x;
                double bottom = y + ShareLaneHeight;
                for (int e = 0; e < EndingCount; ++e) {
                    const double h = static_cast<double>(b.micros[lane][e]) /
                                     static_cast<double>(b.to - b.from) * ShareLaneHeight;
                    if (h < 0.05)
                        continue;
                    bottom -= h;
                    out_ << "<rect class=\"share\" x=\"" << Num(x) << "\" y=\"" << Num(bottom)
                         << "\" width=\"" << Num(w) << "\" height=\"" << Num(h) << "\" fill=\""
                         << EndingFill(static_cast<Ending>(e)) << "\"/>\n";
                }
            }
            out_ << "</g>\n";
        }
    }

    // The drain after Esc: a hatched stretch behind both lanes, at least a few pixels wide.
    void DrawDrain(double top, double bottom) {
        if (!t_.drained || !Shows(t_.drainBegin, t_.drainEnd))
            return;
        const double x = X(t_.drainBegin);
        const double w = std::max(X(t_.drainEnd) - x, 4.0);
        out_ << "<rect class=\"drain\" x=\"" << Num(x) << "\" y=\"" << Num(top) << "\" width=\""
             << Num(w) << "\" height=\"" << Num(bottom - top) << "\" fill=\"" << DrainFill
             << "\"/>\n";
    }

    void DrawPageClears(double y) {
        // Each page clear of the output window: a small triangle under the output lane, one a
        // triangle's width apart where they crowd.
        double last = -1e9;
        for (uint64_t at : t_.pageClears) {
            if (!Shows(at, at) || X(at) - last < 14)
                continue;
            last = X(at);
            out_ << PageClearMark(last, y);
        }
    }

    // A long run's fill: in each stretch the band from its least to its most count, and the mean
    // count as a step curve.
    void DrawFillShares(double top) {
        std::string band, mean;
        for (const ShareBucket& b : buckets_) {
            const double x = X(b.from), w = X(b.to) - X(b.from);
            band += "M" + Num(x) + " " + Num(FillY(top, b.mostFill)) + "h" + Num(w) + "V" +
                    Num(FillY(top, b.leastFill)) + "h" + Num(-w) + "z";
            const double y = top + FillHeight - FillHeight * b.meanFill / BufferCapacity;
            mean += (mean.empty() ? "M" : "L") + Num(x) + " " + Num(y) + "H" + Num(x + w);
        }
        out_ << "<path d=\"" << band << "\" fill=\"#CCEBE1\" stroke=\"none\"/>\n";
        out_ << "<path class=\"fill\" d=\"" << mean
             << "\" fill=\"none\" stroke=\"#009E73\" stroke-width=\"2\"/>\n";
    }

    double FillY(double top, int count) const {
        return top + FillHeight - FillHeight * count / BufferCapacity;
    }

    void DrawFill(double top) {
        out_ << Text(PlotLeft - 12, top + FillHeight / 2 + 6, Say("buffer fill", "буфер"),
                     LabelSize, "text-anchor=\"end\"");
        for (int count : {0, 5, 10, 15}) {
            const double y = FillY(top, count);
            out_ << "<line x1=\"" << Num(PlotLeft) << "\" y1=\"" << Num(y) << "\" x2=\""
                 << Num(PlotRight) << "\" y2=\"" << Num(y) << "\" stroke=\"#DDDDDD\"/>\n";
            out_ << Text(PlotLeft - 6, y + 6, std::to_string(count), MinTextSize,
                         std::string("text-anchor=\"end\" fill=\"") + Grey + "\"");
        }
        if (shares_) {
            DrawFillShares(top);
            return;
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
             << "Z\" fill=\"#CCEBE1\" stroke=\"none\"/>\n";
        out_ << "<path class=\"fill\" d=\"" << path
             << "\" fill=\"none\" stroke=\"#009E73\" stroke-width=\"2\"/>\n";
    }

    std::vector<Label> Labels() const {
        std::vector<Label> labels;
        for (const KeyMark& k : t_.keys) {
            if (Shows(k.at, k.at))
                labels.push_back({k.at, KeyLabel(k, language_), true});
        }
        if (t_.drained && Shows(t_.drainBegin, t_.drainEnd)) {
            labels.push_back({t_.drainBegin,
                              Say("drain after Esc: ", "вывод остатка: ") +
                                  std::to_string(t_.drainPrinted) + Say(" printed", " напечатано"),
                              false});
        }
        return labels;
    }

    // Each label right of its place (left of it near the picture's right edge), in the first row
    // where it clears the one before it; -1 where no row is left.
    std::vector<int> PlaceLabels(const std::vector<Label>& labels) const {
        std::vector<int> rows;
        std::vector<double> rowEnds;
        for (const Label& l : labels) {
            const double x = X(l.at);
            const double w = TextWidth(l.text, MinTextSize, true) + 8;
            const double left = x + w > Width - 8 ? x - w : x;
            size_t row = 0;
            while (row < rowEnds.size() && rowEnds[row] > left)
                ++row;
            if (row == MaxKeyRows) {
                rows.push_back(-1);
                continue;
            }
            if (row == rowEnds.size())
                rowEnds.push_back(0);
            rowEnds[row] = left + w;
            rows.push_back(static_cast<int>(row));
        }
        return rows;
    }

    void DrawLabels(const std::vector<Label>& labels, const std::vector<int>& rows, double top,
                    double bottom) {
        for (size_t i = 0; i < labels.size(); ++i) {
            const double x = X(labels[i].at);
            const double labelY = top + std::max(rows[i], 0) * KeyRowHeight + 16;
            if (labels[i].key) {
                out_ << "<line class=\"key\" x1=\"" << Num(x) << "\" y1=\""
                     << Num(rows[i] < 0 ? top : labelY - 16) << "\" x2=\"" << Num(x) << "\" y2=\""
                     << Num(bottom)
                     << "\" stroke=\"#000000\" stroke-width=\"1.5\" stroke-dasharray=\"5 3\"/>\n";
            }
            if (rows[i] < 0)
                continue;
            const bool leftSide = x + TextWidth(labels[i].text, MinTextSize, true) + 8 > Width - 8;
            out_ << Text(
                leftSide ? x - 4 : x + 4, labelY, labels[i].text, MinTextSize,
                leftSide ? "font-weight=\"bold\" text-anchor=\"end\"" : "font-weight=\"bold\"");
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
        out_ << Text(PlotLeft - 30, top + 24, Say("seconds", "секунды"), MinTextSize,
                     "text-anchor=\"end\"");
        const double firstSecond = std::ceil(static_cast<double>(from_) / 1e6 / secondsStep);
        for (double i = firstSecond;; ++i) {
            const double at = i * secondsStep * 1e6;
            if (at > static_cast<double>(to_))
                break;
            const double x = X(static_cast<uint64_t>(at));
            out_ << "<line x1=\"" << Num(x) << "\" y1=\"" << Num(top) << "\" x2=\"" << Num(x)
                 << "\" y2=\"" << Num(top + 6) << "\" stroke=\"#000000\"/>\n";
            out_ << Text(x, top + 24, Seconds(static_cast<uint64_t>(at), decimals), MinTextSize,
                         "text-anchor=\"middle\"");
        }
        const double ticksStep =
            StepFor({1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000, 50000},
                    MicrosPerPixel() / MicrosPerTick, MinTicksGap);
        out_ << Text(PlotLeft - 30, top + 46, Say("ticks", "такты"), MinTextSize,
                     std::string("text-anchor=\"end\" fill=\"") + Grey + "\"");
        const double firstTick = std::ceil(static_cast<double>(from_) / MicrosPerTick / ticksStep);
        for (double i = firstTick;; ++i) {
            const double tick = i * ticksStep;
            const double at = tick * MicrosPerTick;
            if (at > static_cast<double>(to_))
                break;
            char text[32];
            std::snprintf(text, sizeof text, "%.0f", tick);
            out_ << Text(X(static_cast<uint64_t>(at)), top + 46, text, MinTextSize,
                         std::string("text-anchor=\"middle\" fill=\"") + Grey + "\"");
        }
        return top + 56;
    }

    const Timeline& t_;
    uint64_t from_, to_;
    bool shares_;
    Language language_;
    std::ostream& out_;
    std::vector<ShareBucket> buckets_;  // when drawn as shares
};

}  // namespace

void WriteTimelineSvg(const Timeline& t, std::ostream& out, Language language) {
    const auto say = [language](const char* english, const char* russian) {
        return std::string(In(language, {english, russian}));
    };
    const uint64_t end = std::max(t.end, t.begin + 1);
    const uint64_t span = end - t.begin;
    const bool detail = span > DetailMicros;
    const bool shares = span > SharesFromMicros;
    // The height is known only once the panels are drawn, so they are drawn first.
    std::ostringstream panels;
    double y = DrawLegend(t, 96, language, panels) + 16;
    if (detail) {
        y += Panel(t, t.begin, t.begin + DetailMicros, false, language, panels)
                 .Draw(say("The first ", "Первые ") + Seconds(DetailMicros, 0) +
                           say(" s in detail", " с подробно"),
                       y);
        y += 28;
    }
    std::string heading = say("The whole run", "Весь прогон");
    if (detail)
        heading += ", " + Seconds(span, 1) + say(" s", " с");
    if (shares) {
        const uint64_t bucket = ShareBucketMicros(t.begin, end);
        heading += bucket == 1'000'000
                       ? say(": each thread's share of every second, by how its slices ended",
                             ": доля каждого потока в каждой секунде, по концам его квантов")
                       : say(": each thread's share of every ", ": доля каждого потока в каждых ") +
                             Seconds(bucket, 0) +
                             say(" s, by how its slices ended", " с, по концам его квантов");
    }
    y += Panel(t, t.begin, end, shares, language, panels).Draw(heading, y);
    const double height = y + 16;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << Num(Width) << "\" height=\""
        << Num(height) << "\" viewBox=\"0 0 " << Num(Width) << " " << Num(height)
        << "\" font-family=\"" << Font << "\">\n"
        << EndingPatterns() << "<rect width=\"100%\" height=\"100%\" fill=\"#FFFFFF\"/>\n";
    std::string title = "tasklab " + t.arguments + " · ";
    title += t.browserPc ? say("recorded on the browser PC", "записано на ПК в браузере")
             : t.seed.empty() ? say("recorded on the terminal PC", "записано на терминальном ПК")
                              : say("virtual PC, seed ", "виртуальный ПК, зерно ") + t.seed;
    title += " · " + Seconds(t.end - t.begin, 1) + say(" s, ", " с, ") + std::to_string(t.ticks) +
             say(" ticks", " тактов");
    if (t.lost > 0) {
        title += say(" · the first ", " · первые ") + std::to_string(t.lost) +
                 say(" events lost", " событий потеряны");
    }
    out << Text(24, 40, title, TitleSize, "font-weight=\"bold\"");
    out << Text(24, 74,
                say("Which thread the dispatcher gave each slice to, how many ticks it ran and why "
                    "it ended; how full the buffer was; what each key did.",
                    "Какому потоку диспетчер отдал каждый квант, сколько тактов он отработал и "
                    "почему кончился; как полон был буфер; что сделала каждая клавиша."),
                17, "fill=\"#333333\"");
    out << panels.str() << "</svg>\n";
}

}  // namespace trace
