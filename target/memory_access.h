// Host memory classes onto monitor spaces: pieces, wraps, the code cache, error addresses.
#pragma once

#include <cstdint>

#include "tether51/host.h"

namespace t51 {

inline constexpr uint32_t kPieceSize = 128;
inline constexpr uint32_t kMinCodeFetch = 64;

// 0 on success, else the host address of the piece that failed.
uint32_t readTargetMemory(uint8_t *buffer, uint32_t address, uint32_t length);
uint32_t writeTargetMemory(const uint8_t *buffer, uint32_t address, uint32_t length);

uint32_t readExternalData(uint8_t *buffer, uint32_t address, uint32_t count);
uint32_t writeExternalData(const uint8_t *buffer, uint32_t address, uint32_t count);
uint32_t readDirectData(uint8_t *buffer, uint32_t address, uint32_t count);
uint32_t writeDirectData(const uint8_t *buffer, uint32_t address, uint32_t count);
uint32_t readIndirectData(uint8_t *buffer, uint32_t address, uint32_t count);
uint32_t writeIndirectData(const uint8_t *buffer, uint32_t address, uint32_t count);
uint32_t readCode(uint8_t *buffer, uint32_t address, uint32_t count);
uint32_t writeCode(const uint8_t *buffer, uint32_t address, uint32_t count);

uint32_t memAccExport(uint32_t code, uint8_t *buffer, T51AccessAddress *address, uint32_t length);

} // namespace t51
