// The whole program on the virtual PC with tracing on: the trace tool's own run, the same to the
// byte for the same settings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tools/trace/trace_run.h"

namespace trace {

struct ScriptKey {
    uint64_t micros;  // when the key is pressed, since power on
    uint8_t scanCode;
    std::string written;  // the press as the script wrote it, for a message
};

// A key script: presses "TIME:KEY" separated by blanks, TIME in seconds with up to six decimals
// and an "s" ("12.5s"), KEY as ScanCodeNamed (tools/trace/trace_run.h) knows it (Esc, F1 to F5, 0
// to 7). Presses at the same time come in the order written. False with a one-line reason naming
// the bad press.
bool ParseKeyScript(const std::string& script, std::vector<ScriptKey>& keys, std::string& error);

// The virtual PC's clock at power on for a seed: the seed in hundredths of a second after midnight,
// within one day (seed 1: 00:00:00.01). The program seeds its random draws from the time of day
// it reads at start-up, so the seed reaches the run through the program's own input: the slices'
// lengths, which thread gets each, where the symbol starts.
TimeOfDay StartTimeForSeed(uint64_t seed);

struct VirtualRunSettings {
    uint64_t seconds = 60;
    uint64_t seed = 1;
    std::vector<ScriptKey> keys;
    std::vector<std::string> arguments{"1", "0"};
    RunConditions conditions;  // the original's unless the lab's were asked for (lab)
    bool lab = false;
};

// Powers the virtual PC on, runs the program until the time is up or it ends, and gives the
// events. The system's state is reset first, so runs may follow one another; the run's conditions
// are in force while it runs, and the original's again afterwards.
Run RunVirtually(const VirtualRunSettings& settings);

}  // namespace trace
