// Shadow image of the target's code memory with one attribute word per address.
#pragma once

#include <cstdint>

#include "tether51/host.h"

namespace t51 {

struct DriverState;

inline constexpr uint16_t kAttrReset = 0x0003;
inline constexpr uint16_t kAttrBreakEnabled = T51_ATTR_BP_ENABLED;
inline constexpr uint16_t kAttrBreakQuery = T51_ATTR_BP_QUERY;
inline constexpr uint16_t kAttrBreakDisabled = T51_ATTR_BP_DISABLED;
inline constexpr uint16_t kAttrCached = T51_ATTR_CACHED;
inline constexpr uint32_t kCodeSpaceBytes = 0x10000;

// Allocates the blocks when there are none and marks every address as not cached.
void resetCodeCache(DriverState &s);
void storeCodeBytes(DriverState &s, const uint8_t *source, uint32_t address, uint32_t count);
bool lookupCodeBytes(DriverState &s, uint8_t *destination, uint32_t address, uint32_t count);
// Clears the cached mark over count bytes from address (wrapping like the store); the
// breakpoint marks stay. For code the target changed behind the cache's back.
void forgetCodeBytes(DriverState &s, uint32_t address, uint32_t count);
// The attribute word of an address, or null while there is no cache.
uint16_t *attributeWordFor(DriverState &s, uint32_t address);

} // namespace t51
