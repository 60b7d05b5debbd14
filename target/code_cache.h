// Shadow image of the target's code memory with one attribute word per address.
#pragma once

#include <cstdint>

namespace t51 {

inline constexpr uint16_t kAttrReset = 0x0003;
inline constexpr uint16_t kAttrBreakEnabled = 0x0008;
inline constexpr uint16_t kAttrBreakQuery = 0x0010;
inline constexpr uint16_t kAttrBreakDisabled = 0x0040;
inline constexpr uint16_t kAttrCached = 0x8000;

void resetCodeCache();
void releaseCodeCache();
void storeCodeBytes(const uint8_t *source, uint32_t address, uint32_t count);
bool lookupCodeBytes(uint8_t *destination, uint32_t address, uint32_t count);
// Clears the cached mark over count bytes from address (wrapping like the store); the
// breakpoint marks stay. For code the target changed behind the cache's back.
void forgetCodeBytes(uint32_t address, uint32_t count);
inline constexpr uint32_t kCodeSpaceBytes = 0x10000;
uint16_t *attributeWordFor(uint32_t address);

uint32_t memAttExport(uint32_t code, uint32_t unused, uintptr_t *inOut);

} // namespace t51
