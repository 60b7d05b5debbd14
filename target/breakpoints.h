// The host's breakpoints: attribute marks, the ten monitor slots, pass counts and commands.
#pragma once

#include <cstdint>

#include "tether51/host.h"

namespace t51 {

inline constexpr uint32_t kBreakpointSlots = 10;

enum class BreakpointHit { GoOn = 0, Stop = 1, NotABreakpoint = 2 };

uint32_t bpInfoExport(uint32_t code, uint32_t *addressPointer);
T51BreakpointRecord *breakFuncExport(uint32_t code, uint32_t reserved, uint32_t *addressPointer,
                                     T51BreakpointRecord *record);

// Load (true) or clear (false) the enabled breakpoints in their slots; 1 when every
// slot request was acknowledged.
int loadBreakpointSlots(bool load);
bool isEnabledBreakpointAt(uint32_t address);
BreakpointHit checkBreakpointHit(uint32_t address);

} // namespace t51
