// The handlers of the signals that end, stop or break the program (signals.cpp). Only
// src/platform/terminal includes this.
#pragma once

// Called by the terminal's claim before the terminal is changed: the handlers that give the
// terminal back on every end, crash and stop signal, and take it again on SIGCONT in the
// foreground; a resize redraws the screen. A signal ignored when the program started stays
// ignored (but SIGCONT and SIGWINCH).
void InstallSignalHandlers();
