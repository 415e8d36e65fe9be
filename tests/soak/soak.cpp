// The soak: the whole program on the virtual PC for two virtual days, with random keys every few
// virtual seconds, checked as it runs.
//
// What is checked, and where:
// - On every tick after the take-over (a timer handler of our own sits below the system's and is
//   reached by its chain, so it runs right after the tick's own work): on a tick that completes a
//   second, the clock on screen shows the time of day at power on plus 55 ms for every tick
//   counted, midnight included; once a second, the frame, the title and the help lines are whole.
// - Before every platform operation: when the output thread's column has moved on within its row,
//   the number it has just printed is read back from the screen and must be the next prime after
//   the one printed before it, starting at 2.
// - The run ends with Esc after the last key; the process must end with exit code 0, so no
//   run-time check failed on the way.
//
// Usage: tasklab_soak [virtual hours, default 48] [seed, default 1] [corner 1-4, default 1]
// [running line's row 0-1, default 0]. Prints its figures as "name: value" lines and exits with 1
// after the first failed checks.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "lifecycle/program.h"
#include "platform/platform.h"
#include "platform/virtual/virtual_pc.h"
#include "state/shared_state.h"
#include "support/layout_texts.h"

namespace {

constexpr uint64_t MillisPerTick = 55;  // the system's clock counts 55 ms a tick
constexpr uint64_t MillisPerDay = 24ull * 3600 * 1000;
constexpr TimeOfDay PowerOnTime{23, 59, 0, 0};  // one minute before the first midnight
constexpr int16_t ClockX = 1, ClockY = 1;       // argument 1 "1": upper left
constexpr uint8_t FrameBlue = 0x10;             // background bits of the blue frame
constexpr uint8_t TextAttr = 0x0F;
constexpr uint64_t TicksPerCheck = 18;  // the layout is checked about once a second

// Where argument 1 puts the clock: corner 1 to 4, upper left, upper right, lower left, lower right.
int16_t clockX = 1, clockY = 1;

// ---- Failures ----

int failures = 0;

// Reports a failed check; after ten the run stops, since the rest would only repeat them.
void Fail(const std::string& what) {
    std::fprintf(stderr, "soak: FAILED at virtual second %.1f: %s\n",
                 static_cast<double>(vpc::Now()) / vpc::CyclesPerSecond, what.c_str());
    if (++failures >= 10)
        std::exit(1);
}

// ---- Reading the screen as the user sees it ----

// The cell's character and attribute with the moving symbol lifted off: under the symbol it is
// what the symbol keeps for the cell.
uint8_t CharUnder(int16_t x, int16_t y) {
    if (x == shared.symbolX.load() && y == shared.symbolY.load())
        return shared.savedChar.load();
    return vpc::CharAt(x, y);
}

uint8_t AttrUnder(int16_t x, int16_t y) {
    if (x == shared.symbolX.load() && y == shared.symbolY.load())
        return shared.savedAttr.load();
    return vpc::AttrAt(x, y);
}

// Columns x1 to x2 of row y as UTF-8, with the symbol lifted off.
std::string TextUnder(int16_t y, int16_t x1, int16_t x2) {
    Text cells;
    for (int16_t x = x1; x <= x2; ++x)
        cells.chars[cells.length++] = CharUnder(x, y);
    return vpc::Utf8(cells);
}

// Number of characters in a UTF-8 string.
int16_t Glyphs(const std::string& s) {
    int16_t n = 0;
    for (const char c : s) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++n;
    }
    return n;
}

// The text must stand from (x, y) on in the attribute, under the symbol as elsewhere.
void ExpectText(int16_t x, int16_t y, const std::string& text, uint8_t attr, const char* what) {
    const int16_t last = static_cast<int16_t>(x + Glyphs(text) - 1);
    const std::string shown = TextUnder(y, x, last);
    if (shown != text)
        Fail(std::string(what) + " reads \"" + shown + "\"");
    for (int16_t cx = x; cx <= last; ++cx) {
        if (AttrUnder(cx, y) != attr) {
            Fail(std::string(what) + ": attribute " + std::to_string(AttrUnder(cx, y)) +
                 " at column " + std::to_string(cx));
            return;
        }
    }
}

// ---- The layout that must stay whole ----

using layout::HelpLines;
using layout::Title;
constexpr int16_t TitleX = 25, TitleLastX = 57;

// A cell of the frame: a blank on blue.
void ExpectFrameCell(int16_t x, int16_t y) {
    if (CharUnder(x, y) != ' ' || (AttrUnder(x, y) & 0x70) != FrameBlue) {
        Fail("frame cell (" + std::to_string(x) + ", " + std::to_string(y) + ") is broken");
    }
}

// What start-up drew and nothing may spoil: the frame, the title, the threads' names and the
// help lines. Called from the tick once a second.
void CheckLayout() {
    for (int16_t x = 1; x <= ScreenColumns; ++x) {
        if (x < TitleX || x > TitleLastX)
            ExpectFrameCell(x, 2);
        ExpectFrameCell(x, 17);
    }
    for (int16_t y = 3; y <= 16; ++y) {
        ExpectFrameCell(1, y);
        ExpectFrameCell(ScreenColumns, y);
    }
    ExpectText(TitleX, 2, Title, TextAttr, "the title");
    ExpectText(30, 3, "Поток 1:", TextAttr, "the search thread's name");
    ExpectText(30, 4, "Поток 2:", TextAttr, "the output thread's name");
    for (int16_t i = 0; i < 6; ++i) {
        ExpectText(2, static_cast<int16_t>(18 + i), HelpLines[i], TextAttr, "a help line");
    }
}

// ---- The clock against the ticks counted ----

InterruptHandler biosTimer = nullptr;
uint64_t ticksCounted = 0;  // ticks that reached the system's tick handler

// The clock's text after the given ticks: the time of day at power on plus 55 ms a tick, with no
// date.
std::string ExpectedClock(uint64_t ticks) {
    const uint64_t start =
        ((uint64_t{PowerOnTime.hour} * 60 + PowerOnTime.minute) * 60 + PowerOnTime.second) * 1000 +
        uint64_t{PowerOnTime.hundredths} * 10;
    const uint64_t seconds = (start + ticks * MillisPerTick) % MillisPerDay / 1000;
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", static_cast<unsigned>(seconds / 3600),
                  static_cast<unsigned>(seconds / 60 % 60), static_cast<unsigned>(seconds % 60));
    return text;
}

// Whether the tick with this number (from 1) completes a second of the clock, and so draws it.
bool CompletesSecond(uint64_t ticks) {
    return ExpectedClock(ticks) != ExpectedClock(ticks - 1);
}

uint64_t midnights = 0;
uint64_t clockChecks = 0;
uint64_t layoutChecks = 0;

// Vector 08h below the system's tick handler. Before the take-over it is the vector itself; after
// it, the system's handler reaches it last, through its chain, with its own work done.
void SoakTimerHandler() {
    if (GetVector(Vector::Timer) != SoakTimerHandler) {
        ++ticksCounted;
        if (CompletesSecond(ticksCounted)) {
            const std::string expected = ExpectedClock(ticksCounted);
            if (expected == "00:00:00")
                ++midnights;
            if (shared.clockOn.load()) {
                ExpectText(clockX, clockY, expected, TextAttr, "the clock");
                ++clockChecks;
            }
        }
        if (ticksCounted % TicksPerCheck == 0) {
            CheckLayout();
            ++layoutChecks;
        }
    }
    biosTimer();
}

// ---- The printed numbers ----

// Odd numbers' primality up to a limit, grown by doubling when a printed number passes it.
std::vector<bool> oddComposite;
uint64_t sieveLimit = 0;

// Marks the odd composites up to limit.
void Sieve(uint64_t limit) {
    oddComposite.assign(limit / 2 + 1, false);
    for (uint64_t p = 3; p * p <= limit; p += 2) {
        if (oddComposite[p / 2])
            continue;
        for (uint64_t m = p * p; m <= limit; m += 2 * p)
            oddComposite[m / 2] = true;
    }
    sieveLimit = limit;
}

// Whether n is prime, growing the sieve when n lies beyond it.
bool Prime(uint64_t n) {
    if (n > sieveLimit)
        Sieve(n * 2);
    if (n < 2)
        return false;
    if (n % 2 == 0)
        return n == 2;
    return !oddComposite[n / 2];
}

// The smallest prime above n.
uint64_t NextPrime(uint64_t n) {
    do {
        ++n;
    } while (!Prime(n));
    return n;
}

int16_t lastColumn = 0, lastRow = 0;
uint64_t lastPrinted = 0;  // 0 before the first number
uint64_t printed = 0;

// Before every platform operation: a column that moved on within its row means a number has just
// been printed from the old column's cell on.
void WatchOutput(uint64_t) {
    const int16_t column = shared.outColumn, row = shared.outRow;
    if (column == lastColumn && row == lastRow)
        return;
    if (row == lastRow && column > lastColumn && lastColumn != 0) {
        const int16_t x = static_cast<int16_t>(lastColumn + 5);
        const int16_t end = static_cast<int16_t>(column + 5 - 2);  // the number's last digit
        uint64_t value = 0;
        bool digits = true;
        for (int16_t cx = x; cx <= end; ++cx) {
            const uint8_t c = CharUnder(cx, row);
            digits = digits && c >= '0' && c <= '9';
            value = value * 10 + static_cast<uint64_t>(c - '0');
        }
        const uint64_t expected = lastPrinted == 0 ? 2 : NextPrime(lastPrinted);
        if (!digits || value != expected || CharUnder(static_cast<int16_t>(end + 1), row) != ' ') {
            Fail("printed \"" + TextUnder(row, x, static_cast<int16_t>(end + 1)) +
                 "\" where the next prime is " + std::to_string(expected));
            lastPrinted = expected;
        } else {
            lastPrinted = value;
        }
        ++printed;
    }
    lastColumn = column;
    lastRow = row;
}

// ---- Keys ----

// One random key event of the kinds a user (or a noisy keyboard) sends, never Esc: F1-F5, the
// digits, releases, prefixed codes, keypad codes and random bytes.
std::vector<uint8_t> RandomKey(std::mt19937_64& random) {
    const auto pick = [&](uint32_t n) { return static_cast<uint8_t>(random() % n); };
    switch (pick(6)) {
        case 0:
            return {static_cast<uint8_t>(0x3B + pick(5))};  // F1-F5
        case 1:
            return {static_cast<uint8_t>(0x02 + pick(10))};  // 1-9, 0
        case 2:
            return {static_cast<uint8_t>((0x02 + pick(0x58)) | 0x80)};  // a release
        case 3:
            if (pick(4) == 0)
                return {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5};       // Pause
            return {0xE0, static_cast<uint8_t>(0x47 + pick(13))};  // an extended key
        case 4:
            return {static_cast<uint8_t>(0x47 + pick(13))};  // keypad digits and signs
        default: {
            uint8_t b = 0;
            do {
                b = pick(256);
            } while (b == 0x01);
            return {b};
        }
    }
}

// Schedules a random key event every 1 to 5 virtual seconds until endCycle; returns how many.
uint64_t ScheduleKeys(uint64_t endCycle, uint64_t seed) {
    std::mt19937_64 random(seed);
    uint64_t keys = 0;
    for (uint64_t at = 2 * vpc::CyclesPerSecond; at < endCycle;
         at += vpc::CyclesPerSecond * (1 + random() % 5)) {
        uint64_t t = at;
        for (uint8_t code : RandomKey(random))
            vpc::ScheduleKey(t++, code);
        ++keys;
    }
    return keys;
}

}  // namespace

int main(int argc, char** argv) {
    const double hours = argc > 1 ? std::atof(argv[1]) : 48.0;
    const uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
    const std::string corner = argc > 3 ? argv[3] : "1";
    const std::string lineRow = argc > 4 ? argv[4] : "0";
    clockX = corner == "2" || corner == "4" ? 71 : 1;
    clockY = corner == "3" || corner == "4" ? 25 : 1;
    const auto endCycle = static_cast<uint64_t>(hours * 3600.0 * vpc::CyclesPerSecond);

    vpc::PowerOnSettings settings;
    settings.arguments = {corner, lineRow};
    settings.timeOfDay = PowerOnTime;
    settings.seed = seed;
    // The machine's own guard only behind the soak's limit below, which says more.
    settings.runawayVirtualSeconds = endCycle / vpc::CyclesPerSecond + 300;
    vpc::PowerOn(settings);
    biosTimer = GetVector(Vector::Timer);
    SetVector(Vector::Timer, SoakTimerHandler);
    vpc::OnOperation(WatchOutput);
    Sieve(1 << 20);
    const uint64_t keys = ScheduleKeys(endCycle, seed);
    vpc::ScheduleKey(endCycle, 0x01);                          // Esc
    vpc::SetTimeLimit(endCycle + 120 * vpc::CyclesPerSecond);  // the drain takes a second at most

    const auto started = std::chrono::steady_clock::now();
    int exitCode = -1;
    try {
        RunProgram();
    } catch (const vpc::ProcessEnded& ended) {
        exitCode = ended.exitCode;
    } catch (const vpc::TimeLimitReached&) {
        Fail("the program did not end after Esc");
    } catch (const std::exception& e) {
        Fail(std::string("the virtual PC refused an operation: ") + e.what());
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (exitCode != 0)
        Fail("exit code " + std::to_string(exitCode) + ": " + vpc::RunErrorReportText());
    if (printed == 0)
        Fail("nothing was printed");
    if (midnights == 0 && hours >= 24)
        Fail("the run never passed midnight");

    const double virtualSeconds = static_cast<double>(vpc::Now()) / vpc::CyclesPerSecond;
    std::printf("soak virtual hours: %.2f\n", virtualSeconds / 3600);
    std::printf("soak ticks: %llu\n", static_cast<unsigned long long>(ticksCounted));
    std::printf("soak midnights passed: %llu\n", static_cast<unsigned long long>(midnights));
    std::printf("soak clock checks: %llu\n", static_cast<unsigned long long>(clockChecks));
    std::printf("soak layout checks: %llu\n", static_cast<unsigned long long>(layoutChecks));
    std::printf("soak keys sent: %llu\n", static_cast<unsigned long long>(keys));
    std::printf("soak primes printed: %llu\n", static_cast<unsigned long long>(printed));
    std::printf("soak last prime: %llu\n", static_cast<unsigned long long>(lastPrinted));
    std::printf("soak real seconds: %.1f\n", seconds);
    std::printf("virtual speed: %.0f\n", virtualSeconds / seconds);
    std::printf("soak result: %s\n", failures == 0 ? "passed" : "FAILED");
    return failures == 0 ? 0 : 1;
}
