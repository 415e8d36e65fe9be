// The random source: splitmix64, seeded once; uniform draws by rejection, with no modulo bias.

#include "platform/platform_internal.h"

namespace {

uint64_t state = 0x9E3779B97F4A7C15u;

uint64_t Next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

}  // namespace

void SeedRandom(uint64_t seed) {
    state = seed;
}

void Randomize() {
    const TimeOfDay t = GetTimeOfDay();
    SeedRandom(((uint64_t{t.hour} * 60 + t.minute) * 60 + t.second) * 100 + t.hundredths);
}

uint16_t Random(uint16_t n) {
    if (n <= 1)
        return 0;
    const uint64_t limit = UINT64_MAX - UINT64_MAX % n;
    uint64_t draw;
    do {
        draw = Next();
    } while (draw >= limit);
    return static_cast<uint16_t>(draw % n);
}
