// What a function returned, read where SDCC's calling convention leaves it once the
// function's RET has run: one to four bytes in DPL, DPH, B and A, low byte first (a
// generic pointer in DPL, DPH and B, a float in all four), a bit in the carry.
#pragma once

#include <string>

#include "program/debug_info/expression.h"

namespace t51::program::debug {

// False with `error` empty for a void function; false with `error` saying why when the
// value cannot be read or SDCC does not return it in registers.
bool returnedValue(const DebugInfo &info, const Function &function, TargetAccess &target, Value &value,
                   std::string &error);

} // namespace t51::program::debug
