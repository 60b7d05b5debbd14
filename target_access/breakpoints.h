// The host's breakpoints: attribute marks, the monitor's slots, pass counts and commands.
#pragma once

#include <cstdint>

#include "link/frames.h"
#include "link/link_result.h"
#include "tether51/host.h"

namespace t51 {

struct DriverState;

inline constexpr uint32_t kBreakpointSlots = T51_MONITOR_BREAKPOINTS;

enum class BreakpointHit { GoOn = 0, Stop = 1, NotABreakpoint = 2 };

// What a breakpoint request answers, and whether it got to its end, where the export runs
// checkLink; one that found no attribute word (no cache, or no address) left early.
template <typename Value> struct BreakpointAnswer {
    Value value;
    bool leftEarly = false;
};

// The host's breakpoint requests on the attribute marks (AG_BpInfo and AG_BreakFunc codes):
// what they answer is the host's own value, a mark, a count, or the record.
BreakpointAnswer<uint32_t> answerBreakpointInfo(DriverState &s, uint32_t request, const uint32_t *addressPointer);
BreakpointAnswer<T51BreakpointRecord *> markBreakpoint(DriverState &s, uint32_t request,
                                                       const uint32_t *addressPointer, T51BreakpointRecord *record);

// Loads or clears the enabled breakpoints in their slots; stops at the first slot
// request that fails and says why.
LinkResult loadBreakpointSlots(DriverState &s, BreakpointMode mode);
bool isEnabledBreakpointAt(DriverState &s, uint32_t address);
BreakpointHit checkBreakpointHit(DriverState &s, uint32_t address);

} // namespace t51
