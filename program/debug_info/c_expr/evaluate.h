// Evaluation of a syntax tree over the debug information and the target: every C
// operator, C's conversions on SDCC's sizes, pointers of every memory space. In Types
// mode the same walk computes only the result's type and reads nothing (ptype, sizeof,
// the type of the ?: branch not taken).
#pragma once

#include <string>

#include "program/debug_info/c_expr/access.h"
#include "program/debug_info/c_expr/ast.h"

namespace t51::program::debug::cexpr {

// Whether = and the compound assignments may write (set var) or are refused (print).
enum class Writes { Refused, Allowed };

class Evaluation {
public:
    Evaluation(Access &access, uint32_t pc, Mode mode, Writes writes) : access_(access), pc_(pc), mode_(mode), writes_(writes) {}

    // The node's value: an lvalue keeps its place and has no bytes until rvalue() loads it.
    bool evaluate(const Node &node, Value &out);
    // Loads a value's bytes (in Types mode: zero bytes of its size, for scalars).
    bool rvalue(Value &value);
    bool member(const Value &whole, const std::string &name, Value &out);
    bool element(const Value &base, int64_t index, Value &out);
    // Converts to `type` as a cast or an assignment does.
    bool convertTo(const Value &value, const Type &type, Value &out);
    // Writes `value` (already evaluated) to `target` converted to its type; `written`
    // is the target read back.
    bool assign(const Value &target, const Value &value, Value &written);
    // A type as written in a cast, resolved against the program's structures.
    bool resolve(const Type &written, Type &type);

    std::string error;

private:
    bool fail(const std::string &message);
    bool name(const Node &node, Value &out);
    bool unary(const Node &node, Value &out);
    bool binary(Operator op, Value left, Value right, Value &out);
    bool logical(const Node &node, Value &out);
    bool conditional(const Node &node, Value &out);
    bool sizeOf(const Type &type, Value &out);
    bool index(const Node &node, Value &out);
    bool assignment(const Node &node, Value &out);
    bool dereference(Value pointer, Value &out);
    // Arrays become pointers to their first element, functions pointers to their code.
    bool decay(Value &value);
    bool scalar(const Value &value, Scalar &out);
    bool truth(const Value &value, bool &isTrue);
    bool pointerBinary(Operator op, const Value &left, const Value &right, Value &out);
    bool typesOnly(const Node &node, Value &out);

    Access &access_;
    uint32_t pc_;
    Mode mode_;
    Writes writes_;
};

} // namespace t51::program::debug::cexpr
