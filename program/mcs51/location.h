// Address text, as dbg51 and the debug adapter show and read it: a memory space letter
// and an offset, "C:0x0123", "X:0x0000", "D:0x81", "I:0x80".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "program/map_file.h"

namespace t51::program::mcs51 {

enum class Space : uint8_t { Code, External, Direct, Indirect };

struct Location {
    Space space = Space::Code;
    uint32_t offset = 0;
};

// 64 KB for code and external data, 256 bytes for direct and indirect data.
constexpr uint32_t spaceSize(Space space) {
    return space == Space::Direct || space == Space::Indirect ? 0x100 : 0x10000;
}
char spaceLetter(Space space);

// "[C:|X:|D:|I:]NUMBER-or-LABEL", the letter in either case. Without one the location is in
// `defaultSpace`. Labels come from `labels` (none when null). The offset must lie in its
// space. On failure `error` says why.
bool parseLocation(std::string_view text, Space defaultSpace, const SymbolTable *labels, Location &location,
                   std::string &error);

// "C:0x0123" or "D:0x81": four digits for the 64 KB spaces, two for the others.
std::string formatLocation(Location location);

} // namespace t51::program::mcs51
