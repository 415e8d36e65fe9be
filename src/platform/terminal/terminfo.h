// The terminal's capabilities from its compiled terminfo entry (terminfo.cpp). Only
// src/platform/terminal includes this.
#pragma once

#include <cstddef>

#include "platform/terminal/render_types.h"

// Called by the terminal's claim, before the terminal is changed: the capabilities that the
// terminal's compiled terminfo entry gives, found through the terminfo database by the terminal's
// name (TERM). Only a regular file of an entry's size is read, and nothing at its place (a FIFO)
// makes the call wait. None for a terminal without an entry; synchronized output stays as the
// record's default, for the start-up query to settle.
TerminalCapabilities CapabilitiesFromTerminfo(const char* term);
// The capabilities of a compiled entry already read (both the legacy and the 32-bit-number
// format); false when the bytes are no entry.
bool ParseTerminfo(const unsigned char* data, size_t size, TerminalCapabilities& caps);
