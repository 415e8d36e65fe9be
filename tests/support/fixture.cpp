/*
 * Resets the global state by destroying and rebuilding it at the same address.
 */
#include "support/fixture.h"

#include <memory>

void ResetSharedState() {
    std::destroy_at(&shared);
    // Without arguments this value-initializes, not merely default-initializes.
    std::construct_at(&shared);
}
