// The option text "-S%d -B%d -O%d" and the two enumeration exports.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tether51/host.h"

namespace t51 {

// Reads at most `limit` characters of `text`, up to its NUL.
void parseOptions(const char *text, size_t limit);
void formatOptions(char *buffer); // at least 42 bytes

inline constexpr uint32_t kOptionTextOffset = T51_TARGET_RECORD_OPTIONS_OFFSET;

} // namespace t51
