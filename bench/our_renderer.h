// The terminal PC's renderer driven over recorded frames, for the renderer benchmark.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/terminal/renderer.h"

// Of frames 1 on: how many sent anything, and how many of those went in a synchronized-output
// bracket.
struct FrameCounts {
    uint64_t sent = 0;
    uint64_t bracketed = 0;
};

// Bytes that our renderer sends in the colour mode, to a terminal with the capabilities, for frames
// 1 to count - 1 of the given video-memory frames (4000 bytes each), once frame 0 has been drawn on
// a cleared terminal; the bytes of frame 0 itself go to firstFrameBytes, and the frames' counts to
// counts when it is given. The cursor is hidden throughout, as while the program runs.
uint64_t OurRendererBytes(const uint8_t* frames, size_t count, ColourMode mode,
                          const TerminalCapabilities& caps, uint64_t& firstFrameBytes,
                          FrameCounts* counts = nullptr);

// Where the bytes of frames 1 on go, by kind.
enum class ByteKind : uint8_t {
    Characters,
    AbsoluteMoves,
    ShortMoves,
    Colours,
    Repeats,
    Erases,
    Shifts,
    Brackets,
    Cursor,
    Count
};
inline constexpr const char* ByteKindNames[] = {
    "characters", "absolute moves",    "short moves",         "colours", "repeats",
    "erases",     "delete and insert", "synchronized output", "cursor",
};

// Sorts the bytes that the renderer sends for frames 1 on into the kinds of ByteKind.
void OurRendererShares(const uint8_t* frames, size_t count, ColourMode mode,
                       const TerminalCapabilities& caps,
                       uint64_t (&shares)[static_cast<int>(ByteKind::Count)]);
