/*
 * Gives the run's conditions their single storage.
 */
#include "state/conditions.h"

// The member defaults fill it before any dynamic initialisation.
RunConditions conditions;
