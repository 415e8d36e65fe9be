// Run-time checks: the system's arithmetic and its indexes tested where they are made, so that a
// value out of its range or an overflow ends the program with a report instead of going on wrong.
//
// Sums, differences, products and negations inside expressions, conversions to a narrower or
// differently signed type, buffer slots, text positions and screen coordinates are tested; a
// failed test ends the program at once with the report "Ошибка выполнения N по адресу P." and exit
// code N: 201 for a value out of its range, 215 for an arithmetic overflow. P is the code address
// of the failed test relative to the program's load address, so `addr2line -i -e build/tasklab P`
// names the line: the checks are inlined, and -i gives the line here and after it the line that
// made the test (plain addr2line names only the line here). Everything here is safe inside an
// interrupt handler.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

enum class RunErrorCode : uint8_t {
    RangeError = 201,  // a value outside its declared range
    Overflow = 215,    // an arithmetic overflow
};

// Ends the program with the report for code. The platform defines it, since only the PC knows how
// a program ends. The place is taken from the return address, so the checks below are always
// inlined into the code that they guard.
[[noreturn]] __attribute__((noinline)) void RunError(RunErrorCode code);

// The report text for a failed check at place (an offset into the program).
struct Text;
Text RunErrorReport(RunErrorCode code, uintptr_t place);

#define TASKLAB_CHECK inline __attribute__((always_inline))

template <typename T>
TASKLAB_CHECK T CheckedAdd(T a, T b) {
    T r;
    if (__builtin_add_overflow(a, b, &r))
        RunError(RunErrorCode::Overflow);
    return r;
}

template <typename T>
TASKLAB_CHECK T CheckedSub(T a, T b) {
    T r;
    if (__builtin_sub_overflow(a, b, &r))
        RunError(RunErrorCode::Overflow);
    return r;
}

template <typename T>
TASKLAB_CHECK T CheckedMul(T a, T b) {
    T r;
    if (__builtin_mul_overflow(a, b, &r))
        RunError(RunErrorCode::Overflow);
    return r;
}

template <typename T>
TASKLAB_CHECK T CheckedNeg(T a) {
    T r;
    if (__builtin_sub_overflow(T{0}, a, &r))
        RunError(RunErrorCode::Overflow);
    return r;
}

// value converted to To; a value that To cannot hold is a range error.
template <typename To, typename From>
TASKLAB_CHECK To Narrow(From value) {
    static_assert(std::is_integral_v<To> && std::is_integral_v<From>);
    if (!std::in_range<To>(value))
        RunError(RunErrorCode::RangeError);
    return static_cast<To>(value);
}

// value itself when lo <= value <= hi, else a range error.
template <typename T>
TASKLAB_CHECK T CheckRange(T value, T lo, T hi) {
    if (value < lo || value > hi)
        RunError(RunErrorCode::RangeError);
    return value;
}
