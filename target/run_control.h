// Stepping, running, stopping.
#pragma once

#include <chrono>
#include <cstdint>

namespace t51 {

uint32_t goStepExport(uint32_t code, uint32_t count, uint32_t *addressPointer);
void runUntilStop(uint32_t stopAddress);
void waitForStop();

// Waits until no step series or run is in progress, at most `bound`; false when one still is.
bool awaitRunEnd(std::chrono::milliseconds bound);

} // namespace t51
