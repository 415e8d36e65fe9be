/*
 * Replays recorded video-memory frames through RenderFrame and measures what comes out, as byte
 * totals or as shares by kind of output. Both entry points reset a RendererState of their own and
 * draw frame 0 first, then pass the later frames in order through that same state, since what a
 * frame costs depends on the frames before it. Nothing reaches a terminal: each frame's bytes land
 * in a buffer that the next frame overwrites.
 */
#include "our_renderer.h"

#include <cstring>
#include <vector>

#include "platform/platform.h"

namespace {

// Frame i of the recording as the display would hand it to the renderer.
Frame FrameAt(const uint8_t* frames, size_t i) {
    // Row marks keep their default, so every row is compared.
    Frame frame;
    std::memcpy(frame.cells.data(), frames + i * VideoMemoryBytes, VideoMemoryBytes);
    frame.cursorShape = CursorHidden;  // as the program runs: the cursor hidden
    return frame;
}

}  // namespace

// Frame 0 is read unconditionally, so count must be at least 1; with exactly 1 the result is 0.
uint64_t OurRendererBytes(const uint8_t* frames, size_t count, ColourMode mode,
                          const TerminalCapabilities& caps, uint64_t& firstFrameBytes,
                          FrameCounts* counts) {
    constexpr char BracketOpen[] = "\x1b[?2026h";
    std::vector<char> out(MaxFrameBytes);
    RendererState state;
    ResetRenderer(state, mode, caps);
    firstFrameBytes = RenderFrame(state, FrameAt(frames, 0), out.data());
    uint64_t total = 0;
    for (size_t i = 1; i < count; ++i) {
        const size_t length = RenderFrame(state, FrameAt(frames, i), out.data());
        total += length;
        // Counts are added to, not cleared, so the caller passes them zeroed. The length test
        // matters because the buffer still holds an earlier frame's bytes beyond length.
        if (counts != nullptr && length != 0) {
            ++counts->sent;
            if (length >= sizeof BracketOpen - 1 &&
                std::memcmp(out.data(), BracketOpen, sizeof BracketOpen - 1) == 0)
                ++counts->bracketed;
        }
    }
    return total;
}

namespace {

// The kind of the control sequence that ends with final (private: it began with CSI ?).
ByteKind KindOf(char final, bool priv) {
    if (priv)
        return final == 'h' || final == 'l' ? ByteKind::Brackets : ByteKind::Cursor;
    switch (final) {
        case 'H':
            return ByteKind::AbsoluteMoves;
        case 'A':
        case 'B':
        case 'C':
        case 'D':
        case 'G':
        case 'd':
            return ByteKind::ShortMoves;
        case 'm':
            return ByteKind::Colours;
        case 'b':
            return ByteKind::Repeats;
        case 'X':
        case 'J':
            return ByteKind::Erases;
        case 'P':
        case '@':
            return ByteKind::Shifts;
        default:
            return ByteKind::Cursor;
    }
}

// Adds each sequence's whole length to one kind: "\x1b[3;40H" gives 7 to AbsoluteMoves. Text
// counts by the byte, so a character of three UTF-8 bytes gives 3 to Characters.
void Sort(const char* bytes, size_t length, uint64_t* shares) {
    size_t i = 0;
    while (i < length) {
        if (bytes[i] == '\r' || bytes[i] == '\n' || bytes[i] == '\b') {
            ++shares[static_cast<int>(ByteKind::ShortMoves)];
            ++i;
            continue;
        }
        if (bytes[i] != '\x1b') {
            ++shares[static_cast<int>(ByteKind::Characters)];
            ++i;
            continue;
        }
        if (i + 1 < length && bytes[i + 1] == 'M') {  // reverse index: one row up
            shares[static_cast<int>(ByteKind::ShortMoves)] += 2;
            i += 2;
            continue;
        }
        const size_t start = i;
        // Steps over ESC and '[' first, because '[' (0x5B) itself lies in the range of final bytes
        // and would end the scan at once.
        i += 2;
        const bool priv = i < length && bytes[i] == '?';
        while (i < length && !(bytes[i] >= 0x40 && bytes[i] <= 0x7E))
            ++i;
        const ByteKind kind = KindOf(i < length ? bytes[i] : '\0', priv && bytes[i] != 'q');
        ++i;
        shares[static_cast<int>(kind)] += i - start;
    }
}

}  // namespace

void OurRendererShares(const uint8_t* frames, size_t count, ColourMode mode,
                       const TerminalCapabilities& caps,
                       uint64_t (&shares)[static_cast<int>(ByteKind::Count)]) {
    std::vector<char> out(MaxFrameBytes);
    RendererState state;
    ResetRenderer(state, mode, caps);
    // Its length is dropped, but the call must stay: it brings the state to frame 0, from which
    // frame 1 is compared.
    RenderFrame(state, FrameAt(frames, 0), out.data());
    for (uint64_t& share : shares)
        share = 0;
    for (size_t i = 1; i < count; ++i) {
        const size_t length = RenderFrame(state, FrameAt(frames, i), out.data());
        Sort(out.data(), length, shares);
    }
}
