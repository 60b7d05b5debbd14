// Values as a debugger prints them: numbers (chars with their character, floats to nine
// digits), {members}, {elements} (the first ones of a large array, then "..."), pointers
// as "(type) SPACE:ADDRESS <symbol>", and <unavailable> for what this frame cannot know.
#pragma once

#include <string>

#include "program/debug_info/expression.h"

namespace t51::program::debug::cexpr {

std::string formatValue(const DebugInfo &info, const Value &value, Format format);

} // namespace t51::program::debug::cexpr
