/*
 * Defines the state all stages share, constant-initialized and so ready before any dynamic
 * initialization.
 */
#include "lifecycle/shared_state.h"

constinit SharedState shared{};
