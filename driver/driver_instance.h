// The one driver state the host talks to through the exports.
#pragma once

#include "state/driver_state.h"

namespace t51 {

DriverState &driverState();

// Puts the host's state back to its values at load (closes the port, frees the cache); for
// tests that drive the exports.
void resetDriverStateForTest();

} // namespace t51
