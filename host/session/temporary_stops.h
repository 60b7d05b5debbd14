// A run to the first of several code addresses, for a line step: the first address is the
// run's own stop address and the others temporary breakpoints in the host's list for the
// run's length. Both front ends run their line steps through it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "harness/breakpoint_list.h"
#include "session/run_control.h"

namespace t51::session {

// `runUntil` runs to a code address (a go-until). None, with nothing run, when the driver
// cannot hold the temporary breakpoints.
std::optional<Stop> runToAnyOf(host::BreakpointList &breakpoints, std::span<const uint32_t> stops,
                               const std::function<Stop(uint32_t)> &runUntil);

} // namespace t51::session
