// Which of r0 to r7 the code at a point still needs. SDCC gives a register-held local one
// register for its whole life, but the register holds that local only from the store
// that sets it to its last read; before and after, the code is free to use it for
// anything else. A register that every way on from `pc` sets before it reads, and that
// some way into `pc` reaches from a call into the program (or from the function's entry)
// with no instruction of the function touching it since, holds what a callee left (or
// the caller's value): no variable of this function can be read from it there.
#pragma once

#include <array>
#include <cstdint>

#include "program/debug_info/code_walk.h"

namespace t51::program::debug {

// For each register: true when some way through `f` from `pc` may read it before setting
// it, or the code cannot be followed (an indirect jump, code outside the function, code
// that cannot be read): only what is certain counts as not needed. A call to a function
// of the program ends a way (SDCC's callee may change every register and the caller
// pushes what it still needs first); a call to a routine without debug information
// (SDCC's support code, which leaves registers alone) is stepped over.
std::array<bool, 8> registersStillNeeded(const DebugInfo &info, const Function &f, uint32_t pc, const CodeReader &code);

// For each register: true when some way from the function's entry to `pc` reaches pc from
// the entry, or from a call to a function of the program, without an instruction that
// reads or sets the register in between. False where the code cannot be laid out (`pc`
// not on an instruction of the function, code that cannot be read).
std::array<bool, 8> registersLeftFromOutside(const DebugInfo &info, const Function &f, uint32_t pc,
                                             const CodeReader &code);

} // namespace t51::program::debug
