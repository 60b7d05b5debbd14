#include "program/debug_info/types.h"

#include <string_view>

namespace t51::program::debug {

const TypeElement &Type::head() const {
    static const TypeElement unrecorded;
    return chain.empty() ? unrecorded : chain.front();
}

Type Type::inner() const {
    Type t;
    t.isUnsigned = isUnsigned;
    if (chain.size() > 1) t.chain.assign(chain.begin() + 1, chain.end());
    // The record gives the size of the whole chain only; an array's element size follows
    // from it, and a pointer's target size is worked out by whoever knows the structures.
    if (!chain.empty() && chain.front().kind == TypeKind::Array && chain.front().count)
        t.size = size / chain.front().count;
    return t;
}

bool isPointer(TypeKind kind) {
    switch (kind) {
    case TypeKind::GenericPointer:
    case TypeKind::CodePointer:
    case TypeKind::XdataPointer:
    case TypeKind::PdataPointer:
    case TypeKind::DataPointer:
    case TypeKind::IdataPointer: return true;
    default: return false;
    }
}

bool isDeclarator(TypeKind kind) { return kind == TypeKind::Array || kind == TypeKind::Function || isPointer(kind); }

uint32_t pointerSize(TypeKind kind) {
    switch (kind) {
    case TypeKind::GenericPointer: return 3;
    case TypeKind::CodePointer:
    case TypeKind::XdataPointer: return 2;
    default: return 1;
    }
}

namespace {

// Declarators in one type chain at most. C asks a compiler for a dozen; a corrupt record
// with thousands would make everything that walks a type go as deep.
constexpr size_t kMaxChain = 64;

// Decimal digits only, at most `maximum`: no sign, no wrapping.
bool readDecimal(std::string_view text, uint64_t maximum, uint64_t &value) {
    if (text.empty() || text.size() > 20) return false;
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > maximum) return false;
    }
    return true;
}

bool parseElement(const std::string &item, TypeElement &element) {
    if (item.size() < 2) return false;
    const std::string code = item.substr(0, 2);
    const std::string rest = item.substr(2);
    struct Code {
        const char *text;
        TypeKind kind;
    };
    static const Code simple[] = {
        {"DF", TypeKind::Function},     {"DG", TypeKind::GenericPointer}, {"DC", TypeKind::CodePointer},
        {"DX", TypeKind::XdataPointer}, {"DP", TypeKind::PdataPointer},   {"DD", TypeKind::DataPointer},
        {"DI", TypeKind::IdataPointer}, {"SC", TypeKind::Char},           {"SS", TypeKind::Short},
        {"SI", TypeKind::Int},          {"SL", TypeKind::Long},           {"SF", TypeKind::Float},
        {"SV", TypeKind::Void},         {"SX", TypeKind::Sbit},
    };
    if (code == "DA") {
        // "DA5d": the element count, then a 'd'
        const std::string_view digits = std::string_view(rest).substr(0, rest.size() - (rest.ends_with('d') ? 1 : 0));
        uint64_t n = 0;
        if (!readDecimal(digits, UINT32_MAX, n)) return false;
        element.kind = TypeKind::Array;
        element.count = static_cast<uint32_t>(n);
        return true;
    }
    if (code == "ST") {
        if (rest.empty()) return false;
        element.kind = TypeKind::Struct;
        element.structName = rest;
        return true;
    }
    if (code == "SB") {
        // "SB0$1": start bit, then width
        const size_t dollar = rest.find('$');
        if (dollar == std::string::npos) return false;
        uint64_t start = 0, width = 0;
        if (!readDecimal(std::string_view(rest).substr(0, dollar), 31, start) ||
            !readDecimal(std::string_view(rest).substr(dollar + 1), 32, width) || width == 0)
            return false;
        element.kind = TypeKind::BitField;
        element.bitStart = static_cast<uint8_t>(start);
        element.bitWidth = static_cast<uint8_t>(width);
        return true;
    }
    for (const Code &c : simple) {
        if (code == c.text && rest.empty()) {
            element.kind = c.kind;
            return true;
        }
    }
    return false;
}

} // namespace

bool parseTypeChain(const std::string &text, Type &type, std::string &error) {
    type = Type{};
    if (text.size() < 3 || text[0] != '{') return error = "a type chain starts with {size}", false;
    const size_t close = text.find('}');
    if (close == std::string::npos) return error = "unclosed size in the type chain", false;
    const std::string sizeText = text.substr(1, close - 1);
    uint64_t size = 0;
    if (!readDecimal(sizeText, UINT32_MAX, size)) return error = "bad size '" + sizeText + "' in the type chain", false;
    type.size = static_cast<uint32_t>(size);
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon < close) return error = "the type chain has no sign", false;
    const std::string sign = text.substr(colon + 1);
    if (sign != "S" && sign != "U") return error = "bad sign '" + sign + "' in the type chain", false;
    type.isUnsigned = sign == "U";
    const std::string items = text.substr(close + 1, colon - close - 1);
    size_t start = 0;
    while (start <= items.size()) {
        const size_t comma = items.find(',', start);
        const std::string item = items.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        TypeElement element;
        if (!parseElement(item, element)) return error = "unknown type element '" + item + "'", false;
        type.chain.push_back(element);
        if (type.chain.size() > kMaxChain)
            return error = "a type chain of more than " + std::to_string(kMaxChain) + " declarators", false;
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (isDeclarator(type.chain.back().kind)) return error = "the type chain ends in a declarator", false;
    return true;
}

bool basicType(const std::string &name, Type &type) {
    std::string n = name;
    bool isUnsigned = false;
    bool isSigned = false;
    if (n.rfind("unsigned ", 0) == 0) isUnsigned = true, n = n.substr(9);
    else if (n.rfind("signed ", 0) == 0) isSigned = true, n = n.substr(7);
    else if (n == "unsigned") n = "int", isUnsigned = true;
    struct Basic {
        const char *name;
        TypeKind kind;
        uint32_t size;
    };
    static const Basic basics[] = {
        {"char", TypeKind::Char, 1}, {"short", TypeKind::Short, 2}, {"int", TypeKind::Int, 2},
        {"long", TypeKind::Long, 4}, {"float", TypeKind::Float, 4}, {"bit", TypeKind::BitField, 1},
    };
    for (const Basic &b : basics) {
        if (n != b.name) continue;
        if ((isUnsigned || isSigned) && (b.kind == TypeKind::Float || b.kind == TypeKind::BitField)) return false;
        type = Type{};
        type.size = b.size;
        type.isUnsigned = isUnsigned || b.kind == TypeKind::BitField;
        type.chain.push_back(TypeElement{b.kind, 0, {}, 0, 1});
        return true;
    }
    return false;
}

} // namespace t51::program::debug
