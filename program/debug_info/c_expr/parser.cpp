#include "program/debug_info/c_expr/parser.h"

#include <algorithm>
#include <cstring>

namespace t51::program::debug::cexpr {
namespace {

// The binary operators by precedence, loosest first (assignment, ?: and the comma are
// handled by their own rules).
struct Spelled {
    const char *text;
    Operator op;
};
using O = Operator;
struct BinaryLevel {
    Spelled operators[5];
};
const BinaryLevel kLevels[] = {
    {{{"||", O::LogicalOr}}},
    {{{"&&", O::LogicalAnd}}},
    {{{"|", O::BitOr}}},
    {{{"^", O::BitXor}}},
    {{{"&", O::BitAnd}}},
    {{{"==", O::Equal}, {"!=", O::NotEqual}}},
    {{{"<", O::Less}, {"<=", O::LessEqual}, {">", O::Greater}, {">=", O::GreaterEqual}}},
    {{{"<<", O::ShiftLeft}, {">>", O::ShiftRight}}},
    {{{"+", O::Add}, {"-", O::Subtract}}},
    {{{"*", O::Multiply}, {"/", O::Divide}, {"%", O::Remainder}}},
};
constexpr int kLevelCount = static_cast<int>(sizeof kLevels / sizeof kLevels[0]);

// = and the compound assignments with the operator each applies first.
const Spelled kAssignments[] = {
    {"=", O::None},          {"+=", O::Add},     {"-=", O::Subtract}, {"*=", O::Multiply},
    {"/=", O::Divide},       {"%=", O::Remainder}, {"<<=", O::ShiftLeft}, {">>=", O::ShiftRight},
    {"&=", O::BitAnd},       {"^=", O::BitXor},  {"|=", O::BitOr},
};

const Spelled kUnary[] = {{"-", O::Negate},     {"+", O::Plus},        {"!", O::Not},
                          {"~", O::Complement}, {"*", O::Dereference}, {"&", O::AddressOf}};

// Typedef names of <stdint.h> as SDCC defines them.
struct KnownTypedef {
    const char *name, *type;
};
const KnownTypedef kTypedefs[] = {
    {"int8_t", "signed char"},  {"uint8_t", "unsigned char"}, {"int16_t", "int"}, {"uint16_t", "unsigned int"},
    {"int32_t", "long"},        {"uint32_t", "unsigned long"}, {"size_t", "unsigned int"},
    {"ptrdiff_t", "int"},       {"intptr_t", "long"},          {"uintptr_t", "unsigned long"},
};

bool isSpaceQualifier(const std::string &word, TypeKind *pointer = nullptr) {
    struct Q {
        const char *name;
        TypeKind kind;
    };
    static const Q qualifiers[] = {
        {"__data", TypeKind::DataPointer},   {"__near", TypeKind::DataPointer},  {"__idata", TypeKind::IdataPointer},
        {"__xdata", TypeKind::XdataPointer}, {"__far", TypeKind::XdataPointer},  {"__pdata", TypeKind::PdataPointer},
        {"__code", TypeKind::CodePointer},
    };
    for (const Q &q : qualifiers)
        if (word == q.name) {
            if (pointer) *pointer = q.kind;
            return true;
        }
    return false;
}

bool startsTypeName(const Token &t) {
    if (t.kind != TokenKind::Identifier) return false;
    static const char *const words[] = {"void",   "char",   "short",    "int",   "long",  "float", "double",
                                        "signed", "unsigned", "struct", "union", "enum",  "const", "volatile",
                                        "__bit"};
    for (const char *w : words)
        if (t.text == w) return true;
    for (const KnownTypedef &k : kTypedefs)
        if (t.text == k.name) return true;
    return isSpaceQualifier(t.text);
}

class Parser {
public:
    explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

    bool whole(NodePointer &tree) {
        if (!expression(tree)) return false;
        if (peek().kind != TokenKind::End) return fail("unexpected '" + peek().text + "'");
        return true;
    }

    bool wholeType(Type &type) {
        if (!typeName(type)) return false;
        if (peek().kind != TokenKind::End) return fail("unexpected '" + peek().text + "' after the type name");
        return true;
    }

    std::string error;

private:
    const Token &peek(size_t ahead = 0) const { return tokens_[std::min(at_ + ahead, tokens_.size() - 1)]; }
    bool is(const char *punctuator, size_t ahead = 0) const {
        const Token &t = peek(ahead);
        return t.kind == TokenKind::Punctuator && t.text == punctuator;
    }
    bool take(const char *punctuator) {
        if (!is(punctuator)) return false;
        ++at_;
        return true;
    }
    bool fail(const std::string &message) {
        if (error.empty()) error = message;
        return false;
    }
    bool missing(const char *what) {
        if (peek().kind == TokenKind::End) return fail(std::string("missing ") + what);
        return fail(std::string("expected ") + what + " before '" + peek().text + "'");
    }

    // Counts the parser's own recursion: one level for each nested rule entered.
    struct Level {
        explicit Level(Parser &p) : parser(p) { ++parser.depth_; }
        ~Level() { --parser.depth_; }
        Parser &parser;
    };
    // Each parenthesis costs two levels of the parser but none of the tree.
    bool tooDeep() {
        if (depth_ <= 2 * kMaxDepth + 4) return false;
        fail("the expression nests too deeply (at most " + std::to_string(kMaxDepth) + " levels)");
        return true;
    }

    NodePointer node(NodeKind kind, const std::string &text, size_t begin) {
        auto n = std::make_unique<Node>();
        n->kind = kind;
        n->text = text;
        n->begin = begin;
        n->end = at_ > 0 ? peek(0).begin : 0;
        if (at_ > 0) n->end = tokens_[at_ - 1].end;
        return n;
    }
    // Adds the children and checks the height bound.
    bool finish(NodePointer &n, std::vector<NodePointer> children) {
        for (auto &c : children) {
            n->height = std::max(n->height, c->height + 1);
            n->children.push_back(std::move(c));
        }
        if (n->height > kMaxDepth)
            return fail("the expression nests too deeply (at most " + std::to_string(kMaxDepth) + " levels)");
        return true;
    }
    template <typename... Children> bool make(NodePointer &out, NodeKind kind, const std::string &text, size_t begin,
                                              Children... children) {
        NodePointer n = node(kind, text, begin);
        std::vector<NodePointer> list;
        (list.push_back(std::move(children)), ...);
        if (!finish(n, std::move(list))) return false;
        out = std::move(n);
        return true;
    }

    bool expression(NodePointer &out) {
        const size_t begin = peek().begin;
        if (!assignment(out)) return false;
        while (take(",")) {
            NodePointer right;
            if (!assignment(right)) return false;
            NodePointer left = std::move(out);
            if (!make(out, NodeKind::Comma, ",", begin, std::move(left), std::move(right))) return false;
        }
        return true;
    }

    bool assignment(NodePointer &out) {
        Level level(*this);
        if (tooDeep()) return false;
        const size_t begin = peek().begin;
        if (!conditional(out)) return false;
        for (const Spelled &op : kAssignments) {
            if (!take(op.text)) continue;
            NodePointer right;
            if (!assignment(right)) return false;
            NodePointer left = std::move(out);
            if (!make(out, NodeKind::Assign, op.text, begin, std::move(left), std::move(right))) return false;
            out->op = op.op;
            return true;
        }
        return true;
    }

    bool conditional(NodePointer &out) {
        const size_t begin = peek().begin;
        if (!binary(0, out)) return false;
        if (!take("?")) return true;
        Level level(*this);
        if (tooDeep()) return false;
        NodePointer yes, no;
        if (!expression(yes)) return false;
        if (!take(":")) return missing("':' of ?:");
        if (!conditional(no)) return false;
        NodePointer condition = std::move(out);
        return make(out, NodeKind::Conditional, "?", begin, std::move(condition), std::move(yes), std::move(no));
    }

    // Precedence climbing over kLevels: left-associative at every level.
    bool binary(int level, NodePointer &out) {
        if (level == kLevelCount) return cast(out);
        const size_t begin = peek().begin;
        if (!binary(level + 1, out)) return false;
        for (;;) {
            const Spelled *found = nullptr;
            for (const Spelled &op : kLevels[level].operators)
                if (op.text && is(op.text)) found = &op;
            if (!found) return true;
            ++at_;
            NodePointer right;
            if (!binary(level + 1, right)) return false;
            NodePointer left = std::move(out);
            if (!make(out, NodeKind::Binary, found->text, begin, std::move(left), std::move(right))) return false;
            out->op = found->op;
        }
    }

    bool cast(NodePointer &out) {
        Level level(*this);
        if (tooDeep()) return false;
        const size_t begin = peek().begin;
        if (is("(") && startsTypeName(peek(1))) {
            ++at_;
            Type type;
            if (!typeName(type)) return false;
            if (!take(")")) return missing("')' after the type name");
            NodePointer operand;
            if (!cast(operand)) return false;
            if (!make(out, NodeKind::Cast, "", begin, std::move(operand))) return false;
            out->type = type;
            return true;
        }
        return unary(out);
    }

    bool unary(NodePointer &out) {
        const size_t begin = peek().begin;
        for (const Spelled &op : kUnary) {
            if (!take(op.text)) continue;
            NodePointer operand;
            if (!cast(operand)) return false;
            if (!make(out, NodeKind::Unary, op.text, begin, std::move(operand))) return false;
            out->op = op.op;
            return true;
        }
        if (is("++") || is("--"))
            return fail("'" + peek().text + "' changes a variable: use set var NAME = NAME " + peek().text.substr(1) + " 1");
        if (peek().kind == TokenKind::Identifier && peek().text == "sizeof") {
            ++at_;
            if (is("(") && startsTypeName(peek(1))) {
                ++at_;
                Type type;
                if (!typeName(type)) return false;
                if (!take(")")) return missing("')' after the type name");
                if (!make(out, NodeKind::SizeofType, "sizeof", begin)) return false;
                out->type = type;
                return true;
            }
            Level level(*this);
            if (tooDeep()) return false;
            NodePointer operand;
            if (!unary(operand)) return false;
            return make(out, NodeKind::SizeofValue, "sizeof", begin, std::move(operand));
        }
        return postfix(out);
    }

    bool postfix(NodePointer &out) {
        const size_t begin = peek().begin;
        if (!primary(out)) return false;
        for (;;) {
            if (take("[")) {
                NodePointer index;
                if (!expression(index)) return false;
                if (!take("]")) return missing("]");
                NodePointer base = std::move(out);
                if (!make(out, NodeKind::Index, "[]", begin, std::move(base), std::move(index))) return false;
            } else if (is(".") || is("->")) {
                const bool arrow = is("->");
                ++at_;
                if (peek().kind != TokenKind::Identifier) return fail(std::string("a member name must follow ") + (arrow ? "->" : "."));
                const std::string name = peek().text;
                ++at_;
                NodePointer whole = std::move(out);
                if (!make(out, arrow ? NodeKind::Arrow : NodeKind::Member, name, begin, std::move(whole))) return false;
            } else if (is("(")) {
                return fail("function calls are not supported: they would run code on the target");
            } else if (is("++") || is("--")) {
                return fail("'" + peek().text + "' changes a variable: use set var NAME = NAME " + peek().text.substr(1) + " 1");
            } else {
                return true;
            }
        }
    }

    bool primary(NodePointer &out) {
        const Token &t = peek();
        const size_t begin = t.begin;
        switch (t.kind) {
        case TokenKind::Integer:
        case TokenKind::Character:
            ++at_;
            if (!make(out, t.kind == TokenKind::Integer ? NodeKind::Integer : NodeKind::Character, t.text, begin)) return false;
            out->integer = t.integer;
            out->integerType = t.integerType;
            return true;
        case TokenKind::Floating:
            ++at_;
            if (!make(out, NodeKind::Floating, t.text, begin)) return false;
            out->real = t.real;
            return true;
        case TokenKind::Identifier:
            if (startsTypeName(t)) return fail("a type name ('" + t.text + "') where a value was expected");
            ++at_;
            return make(out, NodeKind::Name, t.text, begin);
        case TokenKind::Punctuator:
            if (take("(")) {
                if (!expression(out)) return false;
                if (!take(")")) return missing(")");
                return true;
            }
            return fail("unexpected '" + t.text + "'");
        case TokenKind::End: return fail("an expression is missing");
        case TokenKind::String: break;
        }
        return fail("unexpected '" + t.text + "'");
    }

    // specifier-qualifier list, then an abstract declarator.
    bool typeName(Type &type) {
        std::vector<std::string> words;
        std::string structName;
        TypeKind baseSpace = TypeKind::GenericPointer;
        while (peek().kind == TokenKind::Identifier && startsTypeName(peek())) {
            const std::string word = peek().text;
            ++at_;
            TypeKind space;
            if (isSpaceQualifier(word, &space)) {
                baseSpace = space;
            } else if (word == "const" || word == "volatile") {
            } else if (word == "struct" || word == "union") {
                if (peek().kind != TokenKind::Identifier) return fail(word + " needs a name");
                structName = peek().text;
                ++at_;
                words.push_back("struct");
            } else if (word == "enum") {
                if (peek().kind != TokenKind::Identifier) return fail("enum needs a name");
                ++at_;
                words.push_back("int"); // SDCC stores an enumeration as an int
            } else {
                bool typedefName = false;
                for (const KnownTypedef &k : kTypedefs)
                    if (word == k.name) {
                        for (const char *p = k.type; *p;) {
                            const char *space2 = std::strchr(p, ' ');
                            words.emplace_back(p, space2 ? static_cast<size_t>(space2 - p) : std::strlen(p));
                            p = space2 ? space2 + 1 : p + std::strlen(p);
                        }
                        typedefName = true;
                    }
                if (!typedefName) words.push_back(word);
            }
        }
        if (!baseType(words, structName, type)) return false;
        const TypeElement base = type.chain.front();
        std::vector<TypeElement> declarators;
        if (!abstractDeclarator(baseSpace, declarators)) return false;
        type.chain = declarators;
        type.chain.push_back(base);
        return true;
    }

    bool baseType(const std::vector<std::string> &words, const std::string &structName, Type &type) {
        if (words.empty()) return fail("a type name needs a type");
        if (words == std::vector<std::string>{"struct"}) {
            type = Type{};
            type.chain.push_back(TypeElement{TypeKind::Struct, 0, structName, 0, 1});
            return true;
        }
        int isUnsigned = 0, isSigned = 0, longs = 0, shorts = 0;
        std::string kind;
        for (const std::string &w : words) {
            if (w == "unsigned") ++isUnsigned;
            else if (w == "signed") ++isSigned;
            else if (w == "long") ++longs;
            else if (w == "short") ++shorts;
            else if (w == "int" && kind.empty()) kind = "int";
            else if (kind.empty() || kind == "int") {
                if (kind == "int" && w != "int") return fail("'" + w + "' and int in one type");
                kind = w;
            } else
                return fail("'" + kind + " " + w + "' is not a type");
        }
        if (longs > 1) return fail("long long is not supported (SDCC's long, 32 bits, is the widest integer here)");
        if (isUnsigned + isSigned > 1 || longs + shorts > 1) return fail("conflicting words in a type name");
        if (kind == "double") kind = longs ? (longs = 0, "float") : "float"; // SDCC's double is a float
        if (kind == "__bit") kind = "bit";
        std::string name;
        if (longs) name = kind.empty() || kind == "int" ? "long" : "";
        else if (shorts) name = kind.empty() || kind == "int" ? "short" : "";
        else name = kind.empty() ? "int" : kind;
        if (name.empty()) return fail("'" + std::string(longs ? "long " : "short ") + kind + "' is not a type");
        if (name == "void") {
            if (isUnsigned || isSigned) return fail("void cannot be signed or unsigned");
            type = Type{};
            type.size = 1;
            type.chain.push_back(TypeElement{TypeKind::Void, 0, {}, 0, 1});
            return true;
        }
        const std::string full = (isUnsigned ? "unsigned " : isSigned ? "signed " : "") + name;
        if (!basicType(full, type)) return fail("'" + full + "' is not a type");
        return true;
    }

    // Pointers (each with the memory space of what it points to), then an optional
    // parenthesised declarator, then array bounds. Outermost first in `chain`.
    bool abstractDeclarator(TypeKind pointedSpace, std::vector<TypeElement> &chain) {
        Level level(*this);
        if (tooDeep()) return false;
        std::vector<TypeElement> pointers;
        TypeKind space = pointedSpace;
        while (take("*")) {
            pointers.push_back(TypeElement{space, 0, {}, 0, 1});
            space = TypeKind::GenericPointer;
            // Qualifiers after the star say where this pointer lives: what the next star points into.
            while (peek().kind == TokenKind::Identifier) {
                TypeKind where;
                if (isSpaceQualifier(peek().text, &where)) space = where;
                else if (peek().text != "const" && peek().text != "volatile") break;
                ++at_;
            }
        }
        std::vector<TypeElement> inner;
        if (is("(") && (is("*", 1) || is("(", 1) || is("[", 1))) {
            ++at_;
            if (!abstractDeclarator(TypeKind::GenericPointer, inner)) return false;
            if (!take(")")) return missing("')' in the type name");
        }
        std::vector<TypeElement> arrays;
        while (take("[")) {
            if (peek().kind != TokenKind::Integer) return fail("an array bound in a type name must be a number");
            const uint64_t count = peek().integer;
            ++at_;
            if (!take("]")) return missing("]");
            arrays.push_back(TypeElement{TypeKind::Array, static_cast<uint32_t>(count), {}, 0, 1});
        }
        if (inner.size() + arrays.size() + pointers.size() > static_cast<size_t>(kMaxDepth))
            return fail("the expression nests too deeply (at most " + std::to_string(kMaxDepth) + " levels)");
        chain = inner;
        chain.insert(chain.end(), arrays.begin(), arrays.end());
        chain.insert(chain.end(), pointers.rbegin(), pointers.rend());
        return true;
    }

    std::vector<Token> tokens_;
    size_t at_ = 0;
    int depth_ = 0;
};

} // namespace

bool parseExpression(const std::string &text, NodePointer &tree, std::string &error) {
    std::vector<Token> tokens;
    if (!tokenize(text, tokens, error)) return false;
    Parser parser(std::move(tokens));
    if (!parser.whole(tree)) return error = parser.error, tree.reset(), false;
    return true;
}

bool parseTypeName(const std::string &text, Type &type, std::string &error) {
    error.clear();
    std::vector<Token> tokens;
    std::string lexError;
    if (!tokenize(text, tokens, lexError)) return false;
    if (!startsTypeName(tokens.front())) return false;
    Parser parser(std::move(tokens));
    if (!parser.wholeType(type)) return error = parser.error, false;
    return true;
}

} // namespace t51::program::debug::cexpr
