#include "lifecycle/trace/virtual_run.h"

#include <memory>
#include <sstream>

#include "lifecycle/program.h"
#include "platform/pc_clock.h"
#include "platform/virtual/virtual_pc.h"
#include "state/conditions.h"
#include "state/shared_state.h"

namespace trace {

namespace {

constexpr uint64_t MicrosPerSecond = 1'000'000;
constexpr uint8_t BreakBit = 0x80;  // a release is the make code with bit 7 set

// "12.5s" as microseconds; false for anything else.
bool ParseSeconds(const std::string& text, uint64_t& micros) {
    if (text.size() < 2 || text.back() != 's')
        return false;
    const std::string number = text.substr(0, text.size() - 1);
    const size_t point = number.find('.');
    const std::string whole = number.substr(0, point);
    const std::string fraction = point == std::string::npos ? "" : number.substr(point + 1);
    if (whole.empty() || whole.size() > 9 || fraction.size() > 6 ||
        (point != std::string::npos && fraction.empty()))
        return false;
    for (char c : whole + fraction) {
        if (c < '0' || c > '9')
            return false;
    }
    micros = std::stoull(whole) * MicrosPerSecond;
    uint64_t scale = MicrosPerSecond;
    for (char c : fraction) {
        scale /= 10;
        micros += static_cast<uint64_t>(c - '0') * scale;
    }
    return true;
}

}  // namespace

bool ParseKeyScript(const std::string& script, std::vector<ScriptKey>& keys, std::string& error) {
    keys.clear();
    std::istringstream words(script);
    std::string press;
    while (words >> press) {
        const size_t colon = press.find(':');
        uint64_t micros = 0;
        if (colon == std::string::npos || !ParseSeconds(press.substr(0, colon), micros)) {
            error = "key script: \"" + press + "\" is not TIME:KEY with TIME like 5s or 12.5s";
            return false;
        }
        const uint8_t scanCode = ScanCodeNamed(press.substr(colon + 1));
        if (scanCode == 0) {
            error = "key script: \"" + press + "\" names no key (Esc, F1 to F5, 0 to 7)";
            return false;
        }
        keys.push_back({micros, scanCode, press});
    }
    return true;
}

TimeOfDay StartTimeForSeed(uint64_t seed) {
    return TimeOfDayAtHundredths(seed);
}

// Each press is its make code and, right after, its break code, as a keyboard sends them; the
// handler acts on the make code alone. The run ends at the time limit, where virtual time is cut:
// no tick falls between the last event and the limit, so the BIOS count is the count at the end.
Run RunVirtually(const VirtualRunSettings& settings) {
    std::destroy_at(&shared);
    std::construct_at(&shared);
    vpc::PowerOnSettings power;
    power.arguments = settings.arguments;
    power.seed = settings.seed;
    power.timeOfDay = StartTimeForSeed(settings.seed);
    // The run is cut at its length (SetTimeLimit below); the machine's guard stands behind it.
    power.runawayVirtualSeconds = settings.seconds + 60;
    vpc::PowerOn(power);
    for (const ScriptKey& key : settings.keys) {
        // As the browser PC takes a key of the same time.
        const uint64_t at = CycleAtMicros(key.micros);
        vpc::ScheduleKey(at, key.scanCode);
        vpc::ScheduleKey(at, key.scanCode | BreakBit);
    }
    const uint64_t endMicros = settings.seconds * MicrosPerSecond;
    vpc::SetTimeLimit(settings.seconds * vpc::CyclesPerSecond);
    // The events are taken out of the ring as it fills, between two platform operations, so that
    // a long run loses none.
    Run run;
    uint64_t taken = 0;
    const auto takeEvents = [&run, &taken] {
        for (const uint64_t recorded = TraceRecorded(); taken < recorded; ++taken)
            run.events.push_back(TraceEventNumbered(taken));
    };
    vpc::OnOperation([&takeEvents, &taken](uint64_t) {
        if (TraceRecorded() - taken >= TraceCapacity / 2)
            takeEvents();
    });
    bool cut = false;
    conditions = settings.conditions;
    struct Restore {
        ~Restore() { conditions = OriginalConditions; }
    } restore;
    StartTrace();
    try {
        RunProgram();
    } catch (const vpc::TimeLimitReached&) {
        cut = true;
    } catch (const vpc::ProcessEnded&) {
    }
    StopTrace();
    vpc::OnOperation(nullptr);
    takeEvents();

    for (const std::string& a : settings.arguments)
        run.arguments += (run.arguments.empty() ? "" : " ") + a;
    run.seed = std::to_string(settings.seed);
    run.conditions = settings.conditions;
    run.lab = settings.lab;
    if (cut)
        run.events.back().micros = endMicros;
    return run;
}

}  // namespace trace
