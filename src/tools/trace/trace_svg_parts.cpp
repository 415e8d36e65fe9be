/*
 * Builds the pieces of SVG text that the timeline is put together from, and sums a long run into
 * even stretches. Only DrawLegend writes to a stream; the other drawing helpers return strings,
 * and nothing here keeps state between calls. One table gives each ending its colour and pattern:
 * EndingPatterns writes the patterns as definitions and EndingFill refers to them by id, so both
 * have to land in the same document. ShareBucketMicros picks the length of a stretch, and Shares
 * then divides the slices' time and the buffer's fill among stretches of that length.
 */
#include "tools/trace/trace_svg_parts.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <ostream>

namespace trace::svg {

namespace {

// The table below is indexed by the value of Ending, so its rows have to keep the enum's order.
struct EndingStyle {
    const char* colour;   // colours that stay apart for most kinds of colour blindness (Okabe, Ito)
    const char* ink;      // the colour of a pattern's lines and of the numbers on a bar
    // A tile cuts off what crosses its edge, so the diagonal patterns add short strokes at two
    // corners to make the stripes run on unbroken from tile to tile.
    const char* pattern;  // the pattern's shapes on its 8 by 8 px tile; null: a plain colour
};
// By Ending.
constexpr EndingStyle EndingStyles[EndingCount] = {
    {"#0072B2", "#FFFFFF", nullptr},                                     // ran out: blue
    {"#D55E00", "#FFFFFF", "<path d=\"M-2 2l4-4M0 8l8-8M6 10l4-4\"/>"},  // buffer full: stripes
    {"#E69F00", "#000000", "<circle cx=\"4\" cy=\"4\" r=\"1.6\"/>"},     // buffer empty: dots
    {"#999999", "#000000", "<path d=\"M0 4h8\"/>"},                      // stopped: level lines
    {"#CC79A7", "#000000", "<path d=\"M0 4h8M4 0v8\"/>"},                // search end: a grid
    {"#56B4E9", "#000000", "<path d=\"M-2 6l4 4M0 0l8 8M6 -2l4 4\"/>"},  // cut: backward stripes
};

// Goes by DrawnEnding, as the bars do, so that the legend lists the looks that are really in the
// picture.
bool Occurs(const Timeline& t, Ending ending) {
    return std::any_of(t.slices.begin(), t.slices.end(),
                       [ending](const Slice& s) { return DrawnEnding(s) == ending; });
}

// A look's name in the legend: a slice waited out (the lab's yield off) has the look of one given
// up for the same reason, and is named for what it did when no slice was given up.
std::string LegendName(const Timeline& t, Ending ending, Language language) {
    const auto given = [&](const Slice& s) { return !s.waited && s.ending == ending; };
    const auto waited = std::find_if(t.slices.begin(), t.slices.end(), [&](const Slice& s) {
        return s.waited && DrawnEnding(s) == ending;
    });
    // The ending's general name serves when no waited slice has this look, or when at least one
    // slice was given up for this reason. Only a look that comes from waited slices alone is named
    // after the first of them.
    if (waited == t.slices.end() || std::any_of(t.slices.begin(), t.slices.end(), given))
        return EndingName(ending, language);
    return SliceName(*waited, language);
}

}  // namespace

// A coordinate to a tenth of a pixel, without a needless ".0": 12.34 gives "12.3" and 12.04 gives
// "12". Panel's fill curve compares these strings to find the changes that share a column, so the
// rounding here also decides what is merged there.
std::string Num(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", v);
    std::string s = text;
    if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0)
        s.resize(s.size() - 2);
    // A tiny negative such as -0.04 prints as "-0.0" and is cut to "-0".
    return s == "-0" ? "0" : s;
}

// Quotes are replaced too, so the result also fits inside a double-quoted attribute. Going byte by
// byte does not harm UTF-8, since the bytes of a multibyte character never equal one of these
// four.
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

// Rounds to the decimals asked for and keeps trailing zeros, unlike Num: 1'960'000 with one
// decimal gives "2.0".
std::string Seconds(uint64_t micros, int decimals) {
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(micros) / 1e6);
    return text;
}

// y is the text's baseline. The text is escaped here, so callers pass it plain; extra goes into
// the tag as it is and has to be finished attributes.
std::string Text(double x, double y, const std::string& text, int size, const std::string& extra) {
    return "<text x=\"" + Num(x) + "\" y=\"" + Num(y) + "\" font-size=\"" +
           std::to_string(std::max(size, MinTextSize)) + "\"" + (extra.empty() ? "" : " " + extra) +
           ">" + Escaped(text) + "</text>\n";
}

// An estimate from the number of characters, scaled in proportion to the size; no font is
// measured. Bar texts, key label rows and the legend's line breaks all rest on it.
double TextWidth(const std::string& text, int size, bool bold) {
    return static_cast<double>(CharacterCount(text)) * (bold ? BoldCharWidth : CharWidth) * size /
           MinTextSize;
}

// Returns the first step that spans at least minGap pixels, so the list has to be ascending and
// not empty. With 0.03 units per pixel and a gap of 100, step 2 spans about 67 px and is passed
// over, and step 5 spans about 167 px and is taken.
double StepFor(const std::vector<double>& steps, double unitsPerPixel, double minGap) {
    for (double step : steps) {
        if (step / unitsPerPixel >= minGap)
            return step;
    }
    // 1, 2, 5 times the powers of ten above the list's last step.
    for (double scale = 1;; scale *= 10) {
        // A list that ends at 1800 goes on with 3600, 9000, 18000, then 36000 and so forth, until
        // a step is wide enough.
        for (double factor : {2.0, 5.0, 10.0}) {
            const double step = steps.back() * scale * factor;
            if (step / unitsPerPixel >= minGap)
                return step;
        }
    }
}

std::string EndingPatterns() {
    std::string defs = "<defs>\n";
    for (int e = 0; e < EndingCount; ++e) {
        const EndingStyle& style = EndingStyles[e];
        if (style.pattern == nullptr)
            continue;
        // The number in the id is the ending's index, which EndingFill repeats. Tiles are laid in
        // the picture's own coordinates, not stretched to each bar, so a pattern looks the same on
        // thin and wide bars.
        defs += "<pattern id=\"ending-" + std::to_string(e) +
                "\" width=\"8\" height=\"8\" patternUnits=\"userSpaceOnUse\"><rect width=\"8\" "
                "height=\"8\" fill=\"" +
                style.colour + "\"/><g stroke=\"" + style.ink + "\" fill=\"" + style.ink +
                "\" stroke-width=\"1.6\">" + style.pattern + "</g></pattern>\n";
    }
    defs +=
        "<pattern id=\"drain\" width=\"10\" height=\"10\" patternUnits=\"userSpaceOnUse\"><rect "
        "width=\"10\" height=\"10\" fill=\"#EEEEEE\"/><path d=\"M0 10l10-10\" stroke=\"#666666\" "
        "stroke-width=\"1.2\"/></pattern>\n";
    return defs + "</defs>\n";
}

std::string EndingFill(Ending ending) {
    const EndingStyle& style = EndingStyles[static_cast<int>(ending)];
    if (style.pattern == nullptr)
        return style.colour;
    return "url(#ending-" + std::to_string(static_cast<int>(ending)) + ")";
}

// Has to name the same endings that EndingMark has a shape for: DrawMarks and the width of a
// legend swatch go by this.
bool HasMark(Ending ending) {
    return ending == Ending::BufferFull || ending == Ending::BufferEmpty ||
           ending == Ending::SearchEnd;
}

// x is the middle of the mark and y its top; each shape is about 12 px wide and high. Other
// endings give an empty string, so the legend can append the result without asking first.
std::string EndingMark(Ending ending, double x, double y) {
    const std::string fill = std::string(" fill=\"") +
                             EndingStyles[static_cast<int>(ending)].colour +
                             "\" stroke=\"#000000\" stroke-width=\"1\"/>\n";
    switch (ending) {
        case Ending::BufferFull:
            return "<path class=\"mark\" d=\"M" + Num(x - 6) + " " + Num(y) + "h12l-6 12z\"" + fill;
        case Ending::BufferEmpty:
            return "<circle class=\"mark\" cx=\"" + Num(x) + "\" cy=\"" + Num(y + 6) +
                   "\" r=\"5.5\"" + fill;
        case Ending::SearchEnd:
            return "<path class=\"mark\" d=\"M" + Num(x) + " " + Num(y) + "l6 6l-6 6l-6-6z\"" +
                   fill;
        default:
            return "";
    }
}

// The tip is at (x, y) and the base 12 px below it, so it points up, where the mark for a full
// buffer points down.
std::string PageClearMark(double x, double y) {
    return "<path class=\"page-clear\" d=\"M" + Num(x) + " " + Num(y) +
           "l-6 12h12z\" fill=\"#000000\"/>\n";
}

// The shortest listed stretch that is at least 2 px wide: one second as long as the span in
// seconds is no more than half of PlotWidth. The result is never below one second, and Shares
// needs that, as it divides by it and advances by it.
uint64_t ShareBucketMicros(uint64_t begin, uint64_t end) {
    constexpr double MinBarWidth = 2;
    const double span = static_cast<double>(end - begin);
    const double seconds = StepFor({1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600},
                                   span / 1e6 / PlotWidth, MinBarWidth);
    return static_cast<uint64_t>(seconds * 1e6);
}

std::vector<ShareBucket> Shares(const Timeline& t, uint64_t bucketMicros) {
    std::vector<ShareBucket> buckets;
    // The last stretch is cut at the run's end: 2.5 s in stretches of 1 s gives three, the last
    // 0.5 s long. Shares of a stretch therefore have to be taken of its own to - from.
    for (uint64_t from = t.begin; from < t.end; from += bucketMicros)
        buckets.push_back(ShareBucket{from, std::min(from + bucketMicros, t.end), {}, 0, 0, 0});
    // Each slice's time into the stretches it covers.
    for (const Slice& s : t.slices) {
        const auto thread = static_cast<int>(s.thread);
        const auto ending = static_cast<int>(DrawnEnding(s));
        // Splits a slice at the borders: from 0.8 s to 2.3 s in 1 s stretches it adds 0.2, 1.0 and
        // 0.3 s. The test against t.begin keeps the unsigned subtraction below from wrapping.
        for (uint64_t at = s.start; at < s.end && at >= t.begin;) {
            const size_t i = static_cast<size_t>((at - t.begin) / bucketMicros);
            if (i >= buckets.size())
                break;
            const uint64_t until = std::min(s.end, buckets[i].to);
            // Reached when a slice runs past t.end while the index still falls in the shortened
            // last stretch; without this the loop would make no progress and never end.
            if (until <= at)
                break;
            buckets[i].micros[thread][ending] += until - at;
            at = until;
        }
    }
    // Each count from its change to the next, into the stretches it stood in.
    size_t step = 0;
    // The first recorded count also stands for the time before it. step and count carry over from
    // one stretch to the next, so the changes are walked through once and have to be in order of
    // time.
    int count = t.fill.empty() ? 0 : t.fill.front().count;
    for (ShareBucket& b : buckets) {
        double weighted = 0;
        uint64_t at = b.from;
        b.leastFill = b.mostFill = count;
        for (;;) {
            const uint64_t next = step + 1 < t.fill.size() ? t.fill[step + 1].at : t.end;
            // Held between at and the stretch's end, so a change from before the stretch weighs
            // nothing instead of wrapping the unsigned difference.
            const uint64_t until = std::min(std::max(next, at), b.to);
            weighted += count * static_cast<double>(until - at);
            at = until;
            // A change at or after the border is left for the next stretch to take up.
            if (next >= b.to || step + 1 >= t.fill.size())
                break;
            count = t.fill[++step].count;
            b.leastFill = std::min(b.leastFill, count);
            b.mostFill = std::max(b.mostFill, count);
        }
        // The mean is weighted by time: a count of 4 for 0.75 s and 8 for 0.25 s gives 5.
        b.meanFill = weighted / static_cast<double>(b.to - b.from);
    }
    return buckets;
}

// Lays the items out in rows from y down and returns the bottom of the last row, from which the
// caller places the first panel. x and y are the running position, which item moves on.
double DrawLegend(const Timeline& t, double y, Language language, std::ostream& out) {
    constexpr double RowHeight = 28;
    const auto say = [language](const char* english, const char* russian) {
        return std::string(In(language, {english, russian}));
    };
    double x = PlotLeft;
    // Each item: its swatch at (x, y), swatchWidth by 18 px, then its label.
    const auto item = [&](const std::string& label, double swatchWidth,
                          const std::function<std::string(double, double)>& swatch) {
        const double width = swatchWidth + 8 + TextWidth(label, MinTextSize);
        // The first item of a row stays there however long it is, so no row is left empty.
        if (x > PlotLeft && x + width > Width - 20) {
            x = PlotLeft;
            y += RowHeight;
        }
        out << swatch(x, y) << Text(x + swatchWidth + 8, y + 15, label, MinTextSize);
        x += width + 28;
    };
    out << Text(PlotLeft - 12, y + 15, say("slice ended:", "квант кончился:"), MinTextSize,
                "text-anchor=\"end\"");
    for (int e = 0; e < EndingCount; ++e) {
        const auto ending = static_cast<Ending>(e);
        // Slices that ran out are listed even if there are none; any other ending only if it
        // occurs.
        if (ending != Ending::RanOut && !Occurs(t, ending))
            continue;
        // With a mark the swatch takes 42 px: the 24 px box, then the mark centred at 35, which
        // reaches to about 41.
        item(LegendName(t, ending, language), HasMark(ending) ? 42 : 24,
             [ending](double sx, double sy) {
                 return "<rect x=\"" + Num(sx) + "\" y=\"" + Num(sy) +
                        "\" width=\"24\" height=\"18\" stroke=\"#777777\" fill=\"" +
                        EndingFill(ending) + "\"/>\n" + EndingMark(ending, sx + 35, sy + 3);
             });
    }
    // The same test by which DrawBar writes two figures on a bar, so the arrow is explained only
    // when some slice calls for it.
    const bool changed = std::any_of(t.slices.begin(), t.slices.end(), [](const Slice& s) {
        return s.ticksGivenAtStart != s.ticksGivenAtEnd;
    });
    if (changed) {
        item(say("ticks given at its start → at its end (a key changed them)",
                 "тактов дано в начале → к концу (их изменила клавиша)"),
             34, [](double sx, double sy) {
                 return Text(sx, sy + 15, "3→4", MinTextSize, "font-weight=\"bold\"");
             });
    }
    if (t.drained) {
        item(say("drain after Esc: the output thread prints what is left",
                 "после Esc: поток вывода печатает остаток"),
             24, [](double sx, double sy) {
                 return "<rect x=\"" + Num(sx) + "\" y=\"" + Num(sy) +
                        "\" width=\"24\" height=\"18\" stroke=\"#777777\" fill=\"" + DrainFill +
                        "\"/>\n";
             });
    }
    item(say("buffer fill (0 to 15)", "заполнение буфера (0–15)"), 24, [](double sx, double sy) {
        return "<line x1=\"" + Num(sx) + "\" y1=\"" + Num(sy + 9) + "\" x2=\"" + Num(sx + 24) +
               "\" y2=\"" + Num(sy + 9) + "\" stroke=\"#009E73\" stroke-width=\"3\"/>\n";
    });
    item(say("key", "клавиша"), 24, [](double sx, double sy) {
        return "<line x1=\"" + Num(sx + 12) + "\" y1=\"" + Num(sy) + "\" x2=\"" + Num(sx + 12) +
               "\" y2=\"" + Num(sy + 18) +
               "\" stroke=\"#000000\" stroke-width=\"1.5\" stroke-dasharray=\"5 3\"/>\n";
    });
    if (!t.pageClears.empty()) {
        item(say("output window cleared", "окно вывода очищено"), 24,
             [](double sx, double sy) { return PageClearMark(sx + 12, sy + 3); });
    }
    return y + 18;
}

}  // namespace trace::svg
