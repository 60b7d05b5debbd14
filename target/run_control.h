// Stepping, running, stopping.
#pragma once

#include <cstdint>

namespace t51 {

uint32_t goStepExport(uint32_t code, uint32_t count, uint32_t *addressPointer);
void runUntilStop(uint32_t stopAddress);
void waitForStop();

} // namespace t51
