// The syntax tree of a C expression. Each node keeps the span of text it came from (for
// messages and for naming what set var wrote) and its height, which the parser bounds so
// that every walk over a tree (evaluation, printing, destruction) is bounded too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "program/debug_info/c_expr/lexer.h"
#include "program/debug_info/types.h"

namespace t51::program::debug::cexpr {

enum class NodeKind {
    Integer,    // integer: value; integerType
    Character,  // integer: the character's code
    Floating,   // real
    Name,       // text: the identifier
    Unary,      // op, text: - + ! ~ * &; one child
    Binary,     // op, text: the operator; two children (&& and || included)
    Conditional,// three children
    Cast,       // type; one child
    SizeofType, // type
    SizeofValue,// one child
    Index,      // two children: a[b]
    Member,     // text: the member; one child: s.m
    Arrow,      // text: the member; one child: p->m
    Assign,     // text: = or a compound operator (+= ...), op: None or the compound's; two children
    Comma,      // two children
};

// The operators of Unary, Binary and Assign nodes, read from their spelling once by the
// parser. An Assign node's is the operator of its compound (+= is Add), None for a plain =.
enum class Operator : uint8_t {
    None,
    // unary
    Negate, Plus, Not, Complement, Dereference, AddressOf,
    // binary, tightest first
    Multiply, Divide, Remainder, Add, Subtract, ShiftLeft, ShiftRight,
    Less, LessEqual, Greater, GreaterEqual, Equal, NotEqual,
    BitAnd, BitXor, BitOr, LogicalAnd, LogicalOr,
};

// As C writes it ("<<", "!"), for messages.
const char *spelling(Operator op);

bool isComparison(Operator op);

struct Node {
    NodeKind kind = NodeKind::Integer;
    Operator op = Operator::None;
    std::string text;
    uint64_t integer = 0;
    IntegerType integerType = IntegerType::Int;
    double real = 0;
    // Cast, SizeofType: the type as written. Structures by name; its sizes are left to
    // whoever resolves it against the program.
    Type type;
    std::vector<std::unique_ptr<Node>> children;
    size_t begin = 0, end = 0; // the span of the source text
    int height = 1;
};

using NodePointer = std::unique_ptr<Node>;

// The tree as an S-expression: "(+ a (* b 2))", "(cast \"unsigned char *\" p)",
// "(. s m)", "([] a 1)", "4294967295UL", "'A'".
std::string toSExpression(const Node &node);

} // namespace t51::program::debug::cexpr
