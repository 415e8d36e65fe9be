// The terminal PC's renderer driven over recorded frames, for the renderer benchmark.
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes that our renderer sends for frames 1 to count - 1 of the given video-memory frames (4000
// bytes each), once frame 0 has been drawn; the bytes of frame 0 itself go to firstFrameBytes.
uint64_t OurRendererBytes(const uint8_t* frames, size_t count, uint64_t& firstFrameBytes);
