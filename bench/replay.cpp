// The renderer alone over recorded frames, once, for counting its instructions under callgrind
// (run_bench.py: `valgrind --tool=callgrind --toggle-collect='RenderFrame(*'`) and for checking
// that a change to the renderer sends the same bytes: it prints the frames, the bytes and a hash
// of the bytes frame by frame.
//
// Usage: bench_replay FRAMES [--marks]. FRAMES as bench_virtual records them (4000 bytes of video
// memory a frame, every row compared), or with --marks each frame followed by its rows' marks
// (a 32-bit word, RowMark bits, in the machine's byte order), as the display hands them over.
// 16 colours on xterm-256color's capabilities, the cursor hidden, as bench_render's main figures.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/platform.h"
#include "platform/terminal/renderer.h"
#include "platform/terminal/terminfo.h"

namespace {

std::vector<Frame> ReadFrames(const char* path, bool marks) {
    std::vector<Frame> frames;
    std::FILE* in = std::fopen(path, "rb");
    if (in == nullptr)
        return frames;
    Frame frame;
    frame.cursorShape = CursorHidden;
    while (std::fread(frame.cells.data(), 1, VideoMemoryBytes, in) == VideoMemoryBytes) {
        if (marks && std::fread(&frame.rows, sizeof frame.rows, 1, in) != 1)
            break;
        frames.push_back(frame);
    }
    std::fclose(in);
    return frames;
}

// FNV-1a, 64 bits.
uint64_t Hash(uint64_t hash, const char* bytes, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        hash ^= static_cast<uint8_t>(bytes[i]);
        hash *= 0x100000001B3ull;
    }
    return hash;
}

}  // namespace

int main(int argc, char** argv) {
    const bool marks = argc == 3 && std::strcmp(argv[2], "--marks") == 0;
    if (argc != 2 && !marks) {
        std::fprintf(stderr, "usage: bench_replay FRAMES [--marks]\n");
        return 2;
    }
    const std::vector<Frame> frames = ReadFrames(argv[1], marks);
    if (frames.empty()) {
        std::fprintf(stderr, "bench_replay: no frames in %s\n", argv[1]);
        return 1;
    }
    TerminalCapabilities caps = CapabilitiesFromTerminfo("xterm-256color");
    caps.synchronizedOutput = false;
    std::vector<char> out(MaxFrameBytes);
    RendererState state;
    ResetRenderer(state, ColourMode::Ansi16, caps);
    uint64_t bytes = 0;
    uint64_t hash = 0xCBF29CE484222325ull;
    for (const Frame& frame : frames) {
        const size_t length = RenderFrame(state, frame, out.data());
        bytes += length;
        hash = Hash(hash, out.data(), length);
        hash = Hash(hash, "", 1);  // where a frame ends counts too
    }
    std::printf("replay frames: %zu\nreplay bytes: %llu\n", frames.size(),
                static_cast<unsigned long long>(bytes));
    std::printf("replay hash: %016llx\n", static_cast<unsigned long long>(hash));
    return 0;
}
