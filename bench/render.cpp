// The renderer benchmark: the standard run's video-memory frames (recorded by bench_virtual)
// replayed through our renderer and, side by side, through ncurses.
//
// Usage: bench_render FRAMES. Prints "name: value" lines. Frame 0 (the screen at power on) is
// drawn first by each; the figures per changed cell count frames 1 on, where a cell counts as
// changed when its character or attribute differs from the frame before. Bytes per second counts
// everything our renderer sends over the run, the first frame included.
//
// The main figures compare like with like: our renderer with the 16 ANSI colours against ncurses
// with the same 16 colours on xterm-256color. Our 24-bit colour mode (what the program uses where
// COLORTERM says truecolor) is given beside them.

#include <cstdint>
#include <cstdio>
#include <vector>

#include "base/cp866.h"
#include "ncurses_reference.h"
#include "our_renderer.h"
#include "platform/platform.h"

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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_render FRAMES\n");
        return 2;
    }
    const std::vector<uint8_t> frames = ReadFrames(argv[1]);
    const size_t count = frames.size() / VideoMemoryBytes;
    if (count < 2) {
        std::fprintf(stderr, "bench_render: no frames in %s\n", argv[1]);
        return 1;
    }
    uint64_t glyphBytes = 0;
    const uint64_t changed = ChangedCells(frames.data(), count, glyphBytes);
    uint64_t oursFirst = 0, ncursesFirst = 0;
    const uint64_t ours = OurRendererBytes(frames.data(), count, ColourMode::Ansi16, oursFirst);
    uint64_t trueFirst = 0;
    const uint64_t oursTrue =
        OurRendererBytes(frames.data(), count, ColourMode::TrueColour, trueFirst);
    const uint64_t reference = NcursesBytes(frames.data(), count, ncursesFirst);
    const double oursPerCell = static_cast<double>(ours) / static_cast<double>(changed);
    const double referencePerCell = static_cast<double>(reference) / static_cast<double>(changed);
    std::printf("frames: %zu\n", count);
    std::printf("changed cells: %llu\n", static_cast<unsigned long long>(changed));
    std::printf("first frame bytes: %llu\n", static_cast<unsigned long long>(oursFirst));
    std::printf("ncurses first frame bytes: %llu\n", static_cast<unsigned long long>(ncursesFirst));
    std::printf("bytes per changed cell: %.2f\n", oursPerCell);
    std::printf("ncurses bytes per changed cell: %.2f\n", referencePerCell);
    std::printf("renderer ratio: %.3f\n", oursPerCell / referencePerCell);
    std::printf("character bytes per changed cell: %.2f\n",
                static_cast<double>(glyphBytes) / static_cast<double>(changed));
    std::printf("bytes per second: %.0f\n",
                static_cast<double>(ours + oursFirst) / StandardRunSeconds);
    std::printf("truecolor bytes per changed cell: %.2f\n",
                static_cast<double>(oursTrue) / static_cast<double>(changed));
    std::printf("truecolor bytes per second: %.0f\n",
                static_cast<double>(oursTrue + trueFirst) / StandardRunSeconds);
    return 0;
}
