// Numbers in sim51's options, read as dbg51 reads them (program/mcs51/number.h): decimal,
// or hexadecimal after 0x. No sign, no spaces, no octal (010 is ten).
#pragma once

#include <cstdint>
#include <string_view>

namespace sim {

// False when text is not such a number or exceeds max.
bool parseOptionNumber(std::string_view text, uint64_t max, uint64_t &value);

} // namespace sim
