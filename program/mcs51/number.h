// Numbers as a person types them to a debugger: decimal, or hexadecimal after 0x.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace t51::program::mcs51 {

// At most 32 bits; nothing may follow the digits.
bool parseNumber(std::string_view text, uint32_t &value);
// The same text up to 64 bits, for counts that outgrow an address (cycles, instructions).
bool parseNumber(std::string_view text, uint64_t &value);

// The highest C source line: what C's #line directive may name.
constexpr uint32_t kMaxLineNumber = 2147483647;

// A C source line number wherever one is read (a typed FILE:LINE, an editor's breakpoint,
// a .cdb line record): decimal digits only, 1 to kMaxLineNumber. False with `error`
// saying why; the number is never wrapped or cut short.
bool parseLineNumber(std::string_view text, uint32_t &line, std::string &error);

} // namespace t51::program::mcs51
