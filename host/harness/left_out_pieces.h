// What of a program the driver does not send: it programs the image in blocks of
// kProgramBlockBytes and leaves out every block whose bytes are all 0xFF (its image is 0xFF
// wherever no range puts a byte), trusting the erase to have left 0xFF there.
#pragma once

#include <cstdint>
#include <vector>

#include "program/intel_hex.h"

namespace t51::host {

inline constexpr uint32_t kProgramBlockBytes = 128;

// The parts of `image` that lie in blocks the driver leaves out: what the target holds
// there after the erase is all that puts those bytes in place.
std::vector<program::CodeRange> leftOutPieces(const program::HexImage &image);

} // namespace t51::host
