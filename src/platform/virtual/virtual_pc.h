// The virtual PC: the platform of src/platform/platform.h in virtual time, for tests.
//
// Nothing happens by itself. Virtual time is counted in cycles of the timer's 1,193,182 Hz input
// clock and passes only when the system waits (a pause or a halt) or when a test lets it pass; a
// timer tick falls every 65,536 cycles. A test can also raise a tick or a key at once, or at any
// chosen platform operation (every video-memory access, port read and console call counts as
// one, and, when a test asks, every access to the shared state), so that an interrupt can be made
// to arrive between any two steps of the system. Ending the process throws ProcessEnded, which the
// test catches.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace vpc {

using ::CyclesPerTick;
constexpr uint64_t CyclesPerSecond = TimerInputHz;

// Thrown by EndProcess and EndWithRunError.
struct ProcessEnded {
    int exitCode;
};

// Thrown when virtual time would pass the limit set by SetTimeLimit. A run that means to reach it
// catches it by this name; in a test that does not, its message says what ended the test.
struct TimeLimitReached : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Thrown by the machine's own guard against a run that would never end, whatever hooks and limits
// a test sets: when virtual time would pass runawayVirtualSeconds, or when the system takes
// runawayStepsWithoutTime platform operations and shared-state accesses in a row while no virtual
// time passes (a loop that never waits). Its message says which.
struct Runaway : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct PowerOnSettings {
    std::vector<std::string> arguments;  // argv[1] on
    TimeOfDay timeOfDay{12, 0, 0, 0};    // the clock at power on
    uint8_t screenAttribute = 0x07;      // every cell's attribute at power on
    uint8_t screenCharacter = ' ';       // every cell's character at power on
    int16_t cursorX = 1, cursorY = 1;    // the console's cursor at power on
    uint64_t seed = 1;                   // the random source until Randomize
    // The runaway guard's limits. A unit test runs a minute of virtual time at most, and the
    // system takes at most some 71,000 steps without time passing (the usage screen's scrolling,
    // cell by cell); a loop that never waits takes ten million in a few seconds. Long runs (the
    // soak, the trace tool, the benchmark) give their own length.
    uint64_t runawayVirtualSeconds = 300;
    uint64_t runawayStepsWithoutTime = 10'000'000;
};

// A new machine: video memory, vectors, BIOS tick count, console, random source, pause carry,
// keyboard controller, virtual time and every hook and record. SharedState is the system's and
// is not touched.
void PowerOn(const PowerOnSettings& settings = {});

// ---- Time and interrupts ----

uint64_t Now();                // virtual time in timer input cycles since power on
uint64_t TicksSincePowerOn();  // timer interrupts raised so far
// Lets time run to the next tick and raises it; taken at once, or when interrupts are unmasked.
void Tick();
void Ticks(int count);
// Lets time run for the given cycles, raising the ticks and scheduled keys that fall in it.
void RunFor(uint64_t cycles);
// Hands a byte to the keyboard controller now; it reaches port 60h (and raises the interrupt)
// once the previous byte has been acknowledged.
void Key(uint8_t scanCode);
// The same at a given virtual time.
void ScheduleKey(uint64_t atCycle, uint8_t scanCode);
// Throws TimeLimitReached once virtual time would pass atCycle (0: no limit).
void SetTimeLimit(uint64_t atCycle);
bool InterruptsEnabled();

// ---- Platform operations ----

uint64_t OperationCount();
// Called before each platform operation with its index (not again while the hook runs).
void OnOperation(std::function<void(uint64_t index)> hook);
// Raises a tick before every n-th operation (0: never).
void TickEveryOperations(uint64_t n);
// With on, every access to a field of the shared state (SharedAccessPoint) counts as a platform
// operation too, so that OnOperation and TickEveryOperations can put an interrupt between any two
// of those accesses as well. Off at power on: the accesses then pass unseen, and the count and
// every run are what the platform operations alone give.
void OperationsAtSharedAccesses(bool on);

// ---- What a test reads ----

uint8_t CharAt(int16_t x, int16_t y);
uint8_t AttrAt(int16_t x, int16_t y);
// Columns x1 to x2 of row y as UTF-8, the way a PC shows them (code page 866 glyphs).
std::string RowText(int16_t y, int16_t x1 = 1, int16_t x2 = ScreenColumns);
uint16_t CursorShapeNow();
int16_t CursorX();
int16_t CursorY();
uint32_t BiosTicks();
void SetBiosTicks(uint32_t ticks);
// Whether EndWithRunError found a vector taken and gave it back, and the report it showed.
bool VectorsGivenBack();
std::string RunErrorReportText();

// UTF-8 of a Text, as a PC shows it.
std::string Utf8(const Text& text);

}  // namespace vpc
