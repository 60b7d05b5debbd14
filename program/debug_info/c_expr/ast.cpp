#include "program/debug_info/c_expr/ast.h"

#include <cstdio>

#include "program/debug_info/debug_info.h"

namespace t51::program::debug::cexpr {

const char *spelling(Operator op) {
    switch (op) {
    case Operator::None: return "";
    case Operator::Negate: return "-";
    case Operator::Plus: return "+";
    case Operator::Not: return "!";
    case Operator::Complement: return "~";
    case Operator::Dereference: return "*";
    case Operator::AddressOf: return "&";
    case Operator::Multiply: return "*";
    case Operator::Divide: return "/";
    case Operator::Remainder: return "%";
    case Operator::Add: return "+";
    case Operator::Subtract: return "-";
    case Operator::ShiftLeft: return "<<";
    case Operator::ShiftRight: return ">>";
    case Operator::Less: return "<";
    case Operator::LessEqual: return "<=";
    case Operator::Greater: return ">";
    case Operator::GreaterEqual: return ">=";
    case Operator::Equal: return "==";
    case Operator::NotEqual: return "!=";
    case Operator::BitAnd: return "&";
    case Operator::BitXor: return "^";
    case Operator::BitOr: return "|";
    case Operator::LogicalAnd: return "&&";
    case Operator::LogicalOr: return "||";
    }
    return "";
}

bool isComparison(Operator op) { return op >= Operator::Less && op <= Operator::NotEqual; }

std::string toSExpression(const Node &node) {
    auto child = [&](size_t i) { return toSExpression(*node.children[i]); };
    switch (node.kind) {
    case NodeKind::Integer: {
        static const char *const suffix[] = {"", "U", "L", "UL"};
        return std::to_string(node.integer) + suffix[static_cast<int>(node.integerType)];
    }
    case NodeKind::Character: {
        const auto c = static_cast<unsigned char>(node.integer);
        if (c >= 0x20 && c < 0x7F && c != '\'' && c != '\\') return std::string("'") + static_cast<char>(c) + "'";
        return "(char " + std::to_string(c) + ")";
    }
    case NodeKind::Floating: {
        char text[40];
        std::snprintf(text, sizeof text, "%gf", node.real);
        return text;
    }
    case NodeKind::Name: return node.text;
    case NodeKind::Unary: return "(" + node.text + " " + child(0) + ")";
    case NodeKind::Binary:
    case NodeKind::Assign: return "(" + node.text + " " + child(0) + " " + child(1) + ")";
    case NodeKind::Conditional: return "(? " + child(0) + " " + child(1) + " " + child(2) + ")";
    case NodeKind::Cast: return "(cast \"" + typeName(node.type) + "\" " + child(0) + ")";
    case NodeKind::SizeofType: return "(sizeof \"" + typeName(node.type) + "\")";
    case NodeKind::SizeofValue: return "(sizeof " + child(0) + ")";
    case NodeKind::Index: return "([] " + child(0) + " " + child(1) + ")";
    case NodeKind::Member: return "(. " + child(0) + " " + node.text + ")";
    case NodeKind::Arrow: return "(-> " + child(0) + " " + node.text + ")";
    case NodeKind::Comma: return "(, " + child(0) + " " + child(1) + ")";
    }
    return "?";
}

} // namespace t51::program::debug::cexpr
