// AG_Init (start, slots, exit, reset, flash requests) and AG_Serial.
#pragma once

#include <cstdint>

#include "tether51/host.h"

namespace t51 {

uint32_t initExport(uint32_t code, uintptr_t value);
uint32_t serialExport(uint32_t code, uint32_t a, uint32_t b, uint32_t c);

inline constexpr uint32_t kOptionTextOffset = T51_TARGET_RECORD_OPTIONS_OFFSET;

} // namespace t51
