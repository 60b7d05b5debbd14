// Numbers as a person types them to a debugger: decimal, or hexadecimal after 0x.
#pragma once

#include <cstdint>
#include <string_view>

namespace t51::program::mcs51 {

// At most 32 bits; nothing may follow the digits.
bool parseNumber(std::string_view text, uint32_t &value);
// The same text up to 64 bits, for counts that outgrow an address (cycles, instructions).
bool parseNumber(std::string_view text, uint64_t &value);

} // namespace t51::program::mcs51
