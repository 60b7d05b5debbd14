// Which variable a register holds where SDCC gives it to several. Its information names
// one home per variable for the whole function, and two variables whose lives do not
// overlap may get the same register. The register holds whatever the last store into it
// put there; the C line of that store, when it assigns exactly one of the variables,
// says whose value it is (a store in the entry code, on a line that assigns none of them,
// is a parameter's).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "program/debug_info/code_walk.h"

namespace t51::program::debug {

// The text of a source line; none when the file cannot be read.
using LineText = std::function<std::optional<std::string>(const std::string &file, uint32_t line)>;

// The stores whose value register `r` holds at `pc`: the last instruction that set it on
// every way in. A register pushed before a call and popped after it is followed back to
// the store before the push; `restored` says pc is itself such a return address (the pops
// still to run). None when a way in starts at the entry or at a call that may change the
// register, or the code cannot be followed.
std::optional<std::vector<uint32_t>> reachingStores(const DebugInfo &info, const Function &f, uint32_t pc, size_t r,
                                                    bool restored, const CodeReader &code);

// Whether a line of C assigns `name` (`name =`, a compound assignment, `++`, `--`), as a
// whole variable rather than a member.
bool lineAssigns(const std::string &text, const std::string &name);

// The variable among those SDCC homed in register `r` of `f` whose value the register
// holds at `pc`; empty when that cannot be told (also when pc is inside a line and a store
// of that line reaches it: the store may be a temporary's).
std::string registerOwner(const DebugInfo &info, const Function &f, uint32_t pc, size_t r, bool restored,
                          const CodeReader &code, const LineText &lineText);

} // namespace t51::program::debug
