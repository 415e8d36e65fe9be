// The running line: the running text scrolled one column left per step along row 1 or 25.
#pragma once

// One step of the running line; called only from the tick handler.
void ShiftRunningLine();
