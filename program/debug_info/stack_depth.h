// How deep a function has taken the stack at one of its instructions: the bytes it has put
// there since its entry (pushes, room for locals, a saved frame pointer), followed through
// every way through its code. With it the call stack reads each return address where the
// code proves it is, instead of taking any two bytes that look like one.
#pragma once

#include <cstdint>
#include <optional>

#include "program/debug_info/code_walk.h"

namespace t51::program::debug {

// The bytes `f` has pushed since its entry when it is about to run the instruction at `pc`
// (its return address not counted). None when the code cannot be read, when `pc` is not
// one of its instructions, when two ways into `pc` disagree, or when something moves SP
// in a way the walk does not follow (a store of another value into SP, JMP @A+DPTR).
std::optional<int> stackDepthAt(const Function &f, const CodeReader &code, uint32_t pc);

} // namespace t51::program::debug
