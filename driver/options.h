// The option text "-S%d -B%d -O%d" and the two enumeration exports.
#pragma once

#include <cstddef>
#include <cstdint>

namespace t51 {

// Reads at most `limit` characters of `text`, up to its NUL.
void parseOptions(const char *text, size_t limit);
void formatOptions(char *buffer); // at least 42 bytes

int32_t enumRo351Export(void *record, uint32_t code);
int32_t dllZi3CapExport(uint32_t code, void *record);

} // namespace t51
