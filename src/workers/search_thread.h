// The search thread ("Поток 1:"), the producer: one prime per step into the prime buffer.
#pragma once

#include <cstdint>

// True when n is prime, by trial division by every integer from 2 to its square root.
bool IsPrime(int32_t n);
// One quantum of the search thread; called by the dispatcher only.
void SearchStep();
