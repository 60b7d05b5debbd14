// Host memory classes onto monitor spaces: pieces, wraps, the code cache, error addresses.
#pragma once

#include <cstdint>

#include "link/link_result.h"
#include "tether51/host.h"

namespace t51 {

struct DriverState;

// How a transfer ended: done, or the host address of the piece that failed and why.
struct Transfer {
    uint32_t failedAddress = 0;
    LinkResult why;
    static Transfer done() { return {}; }
    constexpr explicit operator bool() const { return static_cast<bool>(why); }
};

inline constexpr uint32_t kPieceSize = 128;
inline constexpr uint32_t kMinCodeFetch = 64;

// A buffer null with a length fails at the first piece with nothing sent. A class no
// monitor space holds is read as nothing (done, nothing sent) and fails a write.
Transfer readTargetMemory(DriverState &s, uint8_t *buffer, uint32_t address, uint32_t length);
Transfer writeTargetMemory(DriverState &s, const uint8_t *buffer, uint32_t address, uint32_t length);

Transfer readExternalData(DriverState &s, uint8_t *buffer, uint32_t address, uint32_t count);
Transfer writeExternalData(DriverState &s, const uint8_t *buffer, uint32_t address, uint32_t count);
Transfer readDirectData(DriverState &s, uint8_t *buffer, uint32_t address, uint32_t count);
Transfer writeDirectData(DriverState &s, const uint8_t *buffer, uint32_t address, uint32_t count);
Transfer readIndirectData(DriverState &s, uint8_t *buffer, uint32_t address, uint32_t count);
Transfer writeIndirectData(DriverState &s, const uint8_t *buffer, uint32_t address, uint32_t count);
Transfer readCode(DriverState &s, uint8_t *buffer, uint32_t address, uint32_t count);
Transfer writeCode(DriverState &s, const uint8_t *buffer, uint32_t address, uint32_t count);

} // namespace t51
