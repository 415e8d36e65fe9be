/*
 * Builds the run-time error message from the code in decimal and the place in hexadecimal.
 */
#include "base/checks.h"

#include <charconv>

#include "base/text.h"

Text RunErrorReport(RunErrorCode code, uintptr_t place) {
    char digits[16];  // a 64-bit place in hexadecimal, lower case, no leading zeros
    const char* end = std::to_chars(digits, digits + sizeof digits, place, 16).ptr;
    Text hex = "0x"_cp866;
    // The loop stops at end because to_chars writes no terminator; place 0 gives "0x0".
    for (const char* d = digits; d < end; ++d)
        hex.chars[hex.length++] = static_cast<uint8_t>(*d);
    return Concat(Concat("Ошибка выполнения "_cp866, NumberText(static_cast<uint8_t>(code), 0)),
                  Concat(" по адресу "_cp866, hex, "."_cp866));
}
