#include "our_renderer.h"

#include <cstring>
#include <vector>

#include "platform/platform.h"

namespace {

constexpr uint16_t CursorHiddenShape = 0x2000;  // as the program runs: the cursor hidden

// Frame i of the recording as the display would hand it to the renderer.
Frame FrameAt(const uint8_t* frames, size_t i) {
    Frame frame;
    std::memcpy(frame.cells.data(), frames + i * VideoMemoryBytes, VideoMemoryBytes);
    frame.cursorShape = CursorHiddenShape;
    return frame;
}

}  // namespace

uint64_t OurRendererBytes(const uint8_t* frames, size_t count, ColourMode mode,
                          const TerminalCapabilities& caps, uint64_t& firstFrameBytes) {
    std::vector<char> out(MaxFrameBytes);
    RendererState state;
    ResetRenderer(state, mode, caps);
    firstFrameBytes = RenderFrame(state, FrameAt(frames, 0), out.data());
    uint64_t total = 0;
    for (size_t i = 1; i < count; ++i)
        total += RenderFrame(state, FrameAt(frames, i), out.data());
    return total;
}
