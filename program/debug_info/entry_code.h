// Where a function's body begins: after the code SDCC puts before it to store the
// parameters passed in DPL, DPH, B and A (and a reentrant function's frame pointer).
// A breakpoint on a function and a step into a call stop there, so that the parameters
// read right; a breakpoint on an address stays exact.
#pragma once

#include <cstdint>

#include "program/debug_info/call_stack.h"
#include "program/debug_info/debug_info.h"

namespace t51::program::debug {

// The function's entry when it has none of that code, or the code cannot be read.
//  - Entry code on the header line alone (the body's first line record comes later):
//    the function's second line record.
//  - Body and header at the entry: past the leading stores of DPL, DPH, B and A into
//    registers or memory, `push _bp; mov _bp,sp`, and the stack pointer moved over the
//    locals.
uint32_t bodyStart(const DebugInfo &info, const Function &function, const CodeReader &code);

} // namespace t51::program::debug
