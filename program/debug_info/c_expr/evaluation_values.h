// Small questions about values that the evaluator's parts share.
#pragma once

#include <string>

#include "program/debug_info/c_expr/convert.h"
#include "program/debug_info/debug_info.h"
#include "program/debug_info/expression.h"

namespace t51::program::debug::cexpr {

inline bool isKind(const Type &type, TypeKind kind) { return !type.empty() && type.head().kind == kind; }
inline bool isPointerType(const Type &type) { return !type.empty() && isPointer(type.head().kind); }
inline std::string describe(const Type &type) { return type.empty() ? "value without a type" : typeName(type); }

// A computed value of a scalar's C type.
inline Value scalarValue(const Scalar &s) {
    Value v;
    v.type = cType(s.type);
    v.bytes = encode(s, v.type.size);
    return v;
}

// An int, as comparisons and logical operators give.
inline Value intValue(int64_t x) { return scalarValue(integer(Arith{}, static_cast<uint64_t>(x))); }

} // namespace t51::program::debug::cexpr
