// ncurses as the reference for the renderer's output size: the same frames drawn through ncurses
// on an 80x25 screen of the named terminal (xterm-256color for 16 colours, xterm-direct for 24-bit
// colour). Used by the renderer benchmark only, never by the program.
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes that ncurses sends for frames 1 to count - 1 of the given video-memory frames (4000 bytes
// each), once frame 0 has been drawn; the bytes of frame 0 itself go to firstFrameBytes.
uint64_t NcursesBytes(const uint8_t* frames, size_t count, const char* terminal,
                      uint64_t& firstFrameBytes);
