#include "platform/checks.h"

#include "platform/platform.h"
#include "platform/text.h"

// The first byte of the program's image, placed by the linker.
extern "C" const char __executable_start[];

Text RunErrorReport(RunErrorCode code, uintptr_t place) {
    constexpr char HexDigits[] = "0123456789abcdef";
    Text hex = "0x"_cp866;
    int shift = 60;
    while (shift > 0 && ((place >> shift) & 0xF) == 0)
        shift -= 4;
    for (; shift >= 0; shift -= 4) {
        hex.chars[hex.length++] = static_cast<uint8_t>(HexDigits[(place >> shift) & 0xF]);
    }
    return Concat(Concat("Ошибка выполнения "_cp866, NumberText(static_cast<uint8_t>(code), 0)),
                  Concat(" по адресу "_cp866, hex, "."_cp866));
}

// Reached from an inlined check; the return address lies in the code that made the check.
void RunError(RunErrorCode code) {
    const auto returnAddress = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
    const auto base = reinterpret_cast<uintptr_t>(__executable_start);
    const uintptr_t place = returnAddress - 1 - base;  // inside the call instruction
    EndWithRunError(static_cast<uint8_t>(code), RunErrorReport(code, place));
}
