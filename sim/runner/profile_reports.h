// A run's CodeProfile written by C line from SDCC's debug information: an lcov tracefile
// (genhtml turns it into a report) and a callgrind profile (callgrind_annotate and the
// other viewers of that format read it).
#pragma once

#include "program/debug_info/debug_info.h"
#include "sim/cpu/cpu51.h"
#include "sim/runner/code_profile.h"

#include <functional>
#include <ostream>
#include <string>

namespace sim {

// The path to write for a source file the line records name.
using SourcePath = std::function<std::string(const std::string &file)>;

// Lines: a line's count is the number of times its code was entered at the start of one
// of its line records. Branches: each conditional jump of a line's code, taken and not
// taken. Functions: the number of times each was entered.
void writeLcov(std::ostream &out, const CodeProfile &profile, const t51::program::debug::DebugInfo &info, const Cpu51 &cpu,
               const SourcePath &sourcePath);

// Cycles and instructions per line and per function, with each call's count and inclusive
// cost at its call site. Code outside every function is one function of its own.
void writeCallgrind(std::ostream &out, const CodeProfile &profile, const t51::program::debug::DebugInfo &info,
                    const SourcePath &sourcePath, const std::string &command);

} // namespace sim
