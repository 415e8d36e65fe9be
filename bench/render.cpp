// The renderer benchmark: the standard run's video-memory frames (recorded by bench_virtual)
// replayed through our renderer and, side by side, through ncurses.
//
// Usage: bench_render FRAMES [SUFFIX]. Prints "name: value" lines, SUFFIX after each name (" one
// stopped" for the run with the search thread stopped). Frame 0 (the screen at power on) is drawn
// first by each; the figures per changed cell count frames 1 on, where a cell counts as changed
// when its character or attribute differs from the frame before. Bytes per second counts
// everything our renderer sends over the run, the first frame included.
//
// The figures compare like with like: our renderer with the capabilities that a terminal's
// terminfo entry gives against ncurses on the same entry. The main ones: 16 colours on
// xterm-256color (xterm has no synchronized output, so neither renderer brackets its frames),
// 24-bit colour on xterm-direct. Beside them: tmux-256color, which lacks repeat and erase and
// has synchronized output, and xterm-256color with the synchronized-output bracket.

#include <time.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "base/cp866.h"
#include "ncurses_reference.h"
#include "our_renderer.h"
#include "platform/platform.h"
#include "platform/terminal/terminfo.h"

namespace {

constexpr double StandardRunSeconds = 30.0;

// The recorded frames, 4000 bytes each, end to end.
std::vector<uint8_t> ReadFrames(const char* path) {
    std::vector<uint8_t> frames;
    std::FILE* in = std::fopen(path, "rb");
    if (in == nullptr)
        return frames;
    uint8_t block[VideoMemoryBytes];
    while (std::fread(block, 1, sizeof block, in) == sizeof block) {
        frames.insert(frames.end(), block, block + sizeof block);
    }
    std::fclose(in);
    return frames;
}

// Counts the changed cells of frames 1 on, and the bytes of UTF-8 their characters alone take:
// what any renderer must send at the least, short of moving text already on the terminal.
uint64_t ChangedCells(const uint8_t* frames, size_t count, uint64_t& glyphBytes) {
    uint64_t changed = 0;
    glyphBytes = 0;
    for (size_t i = 1; i < count; ++i) {
        const uint8_t* before = frames + (i - 1) * VideoMemoryBytes;
        const uint8_t* after = frames + i * VideoMemoryBytes;
        for (uint16_t at = 0; at < VideoMemoryBytes; at += CellBytes) {
            if (before[at] == after[at] && before[at + 1] == after[at + 1])
                continue;
            ++changed;
            char utf8[4];
            glyphBytes += static_cast<uint64_t>(Cp866ToUtf8(after[at], utf8));
        }
    }
    return changed;
}

// Capabilities from the terminfo entry, and whether the frames are bracketed.
TerminalCapabilities Caps(const char* terminal, bool synchronized) {
    TerminalCapabilities caps = CapabilitiesFromTerminfo(terminal);
    caps.synchronizedOutput = synchronized;
    return caps;
}

struct Comparison {
    double ours;     // bytes per changed cell
    double ncurses;  // bytes per changed cell
    uint64_t oursFirst;
    uint64_t oursTotal;
};

Comparison Compare(const std::vector<uint8_t>& frames, size_t count, uint64_t changed,
                   ColourMode mode, const char* terminal, bool synchronized) {
    Comparison c{};
    uint64_t ncursesFirst = 0;
    const uint64_t ours =
        OurRendererBytes(frames.data(), count, mode, Caps(terminal, synchronized), c.oursFirst);
    const uint64_t reference = NcursesBytes(frames.data(), count, terminal, ncursesFirst);
    c.ours = static_cast<double>(ours) / static_cast<double>(changed);
    c.ncurses = static_cast<double>(reference) / static_cast<double>(changed);
    c.oursTotal = ours + c.oursFirst;
    return c;
}

// The renderer's own processor time for one frame, in microseconds: the frames 1 on rendered
// again and again (16 colours, as on xterm-256color), the least of several passes, so that other
// work on the machine counts as little as it can.
double MicrosPerFrame(const std::vector<uint8_t>& frames, size_t count) {
    constexpr int Passes = 7;
    double best = 0;
    for (int pass = 0; pass < Passes; ++pass) {
        timespec t0{};
        timespec t1{};
        uint64_t first = 0;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
        OurRendererBytes(frames.data(), count, ColourMode::Ansi16, Caps("xterm-256color", false),
                         first);
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t1);
        const double micros = static_cast<double>(t1.tv_sec - t0.tv_sec) * 1e6 +
                              static_cast<double>(t1.tv_nsec - t0.tv_nsec) / 1e3;
        if (pass == 0 || micros < best)
            best = micros;
    }
    return best / static_cast<double>(count);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: bench_render FRAMES [SUFFIX]\n");
        return 2;
    }
    const char* suffix = argc == 3 ? argv[2] : "";
    const std::vector<uint8_t> frames = ReadFrames(argv[1]);
    const size_t count = frames.size() / VideoMemoryBytes;
    if (count < 2) {
        std::fprintf(stderr, "bench_render: no frames in %s\n", argv[1]);
        return 1;
    }
    uint64_t glyphBytes = 0;
    const uint64_t changed = ChangedCells(frames.data(), count, glyphBytes);
    const Comparison ansi =
        Compare(frames, count, changed, ColourMode::Ansi16, "xterm-256color", false);
    const Comparison direct =
        Compare(frames, count, changed, ColourMode::TrueColour, "xterm-direct", false);
    const Comparison tmux =
        Compare(frames, count, changed, ColourMode::Ansi16, "tmux-256color", true);
    uint64_t syncFirst = 0;
    FrameCounts syncCounts;
    const uint64_t synced = OurRendererBytes(frames.data(), count, ColourMode::Ansi16,
                                             Caps("xterm-256color", true), syncFirst, &syncCounts);
    const auto line = [suffix](const char* name, double value) {
        std::printf("%s%s: %.3f\n", name, suffix, value);
    };
    std::printf("frames%s: %zu\n", suffix, count);
    std::printf("changed cells%s: %llu\n", suffix, static_cast<unsigned long long>(changed));
    line("first frame bytes", static_cast<double>(ansi.oursFirst));
    line("bytes per changed cell", ansi.ours);
    line("ncurses bytes per changed cell", ansi.ncurses);
    line("renderer ratio", ansi.ours / ansi.ncurses);
    line("character bytes per changed cell",
         static_cast<double>(glyphBytes) / static_cast<double>(changed));
    line("bytes per second", static_cast<double>(ansi.oursTotal) / StandardRunSeconds);
    line("truecolor bytes per changed cell", direct.ours);
    line("ncurses truecolor bytes per changed cell", direct.ncurses);
    line("truecolor renderer ratio", direct.ours / direct.ncurses);
    line("truecolor bytes per second", static_cast<double>(direct.oursTotal) / StandardRunSeconds);
    line("tmux renderer ratio", tmux.ours / tmux.ncurses);
    line("synchronized renderer ratio",
         static_cast<double>(synced) / static_cast<double>(changed) / ansi.ncurses);
    // What the brackets cost: the bytes beyond the same frames unbracketed, and how many frames
    // took one.
    uint64_t plainFirst = 0;
    const uint64_t unsynced = OurRendererBytes(frames.data(), count, ColourMode::Ansi16,
                                               Caps("xterm-256color", false), plainFirst);
    line("bracket bytes per changed cell",
         static_cast<double>(synced > unsynced ? synced - unsynced : 0) /
             static_cast<double>(changed));
    line("percent frames bracketed", syncCounts.sent == 0
                                         ? 0.0
                                         : 100.0 * static_cast<double>(syncCounts.bracketed) /
                                               static_cast<double>(syncCounts.sent));
    line("renderer micros per frame", MicrosPerFrame(frames, count));
    uint64_t shares[static_cast<int>(ByteKind::Count)];
    OurRendererShares(frames.data(), count, ColourMode::Ansi16, Caps("xterm-256color", false),
                      shares);
    uint64_t total = 0;
    for (uint64_t share : shares)
        total += share;
    for (int k = 0; k < static_cast<int>(ByteKind::Count); ++k) {
        std::printf(
            "percent %s%s: %.1f\n", ByteKindNames[k], suffix,
            total == 0 ? 0.0 : 100.0 * static_cast<double>(shares[k]) / static_cast<double>(total));
    }
    return 0;
}
