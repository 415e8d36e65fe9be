// The end of a failed run-time check: the place of the check in the program, then the PC's own
// way out with the report.

#include "base/checks.h"
#include "base/text.h"
#include "platform/platform.h"

// The first byte of the program's image, placed by the linker.
extern "C" const char __executable_start[];

// Reached from an inlined check; the return address lies in the code that made the check.
void RunError(RunErrorCode code) {
    const auto returnAddress = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
    const auto base = reinterpret_cast<uintptr_t>(__executable_start);
    const uintptr_t place = returnAddress - 1 - base;  // inside the call instruction
    EndWithRunError(static_cast<uint8_t>(code), RunErrorReport(code, place));
}
