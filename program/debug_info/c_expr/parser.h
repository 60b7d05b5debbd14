// C expressions into syntax trees, with no program in sight: precedence and
// associativity as C has them, casts recognised by their type names (the basic types,
// struct and union, SDCC's memory-space qualifiers, the <stdint.h> names), and a bound on
// nesting so that hostile input is refused instead of exhausting the stack.
#pragma once

#include <string>

#include "program/debug_info/c_expr/ast.h"

namespace t51::program::debug::cexpr {

// Deeper trees are refused: parentheses, unary operators and operator chains all count.
constexpr int kMaxDepth = 128;

// False with `error` saying what is wrong (and, for a bound, which bound).
bool parseExpression(const std::string &text, NodePointer &tree, std::string &error);

// A type name alone ("unsigned long", "struct reading *", "char __xdata *"). False with
// `error` empty when the text does not start like a type name, set when it does but is
// not one.
bool parseTypeName(const std::string &text, Type &type, std::string &error);

} // namespace t51::program::debug::cexpr
