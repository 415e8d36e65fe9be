/*
 * Gives the shared record its single definition.
 */
#include "state/shared_state.h"

// constinit rejects run-time initialisation, so no start-up order matters.
constinit SharedState shared{};
