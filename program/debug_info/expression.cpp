#include "program/debug_info/expression.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace t51::program::debug {
namespace {

// SDCC's generic pointer tags (the third byte).
constexpr uint8_t kTagXdata = 0x00, kTagData = 0x40, kTagPdata = 0x60, kTagCode = 0x80;
constexpr size_t kMaxElementsShown = 200;

Type baseType(TypeKind kind, uint32_t size, bool isUnsigned) {
    Type t;
    t.size = size;
    t.isUnsigned = isUnsigned;
    t.chain.push_back(TypeElement{kind, 0, {}, 0, 1});
    return t;
}

bool isFloat(const Type &t) { return !t.empty() && t.head().kind == TypeKind::Float; }
bool isScalar(const Type &t) {
    if (t.empty()) return true; // an untyped place: its byte
    const TypeKind k = t.head().kind;
    return k != TypeKind::Struct && k != TypeKind::Array && k != TypeKind::Function && k != TypeKind::Void;
}

char spaceLetter(Space space) {
    switch (space) {
    case Space::Code: return 'C';
    case Space::Xdata: return 'X';
    case Space::Pdata: return 'P';
    case Space::Idata: return 'I';
    default: return 'D';
    }
}

std::string hexText(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

std::string placeText(Space space, uint32_t address) {
    char text[24];
    std::snprintf(text, sizeof text, "%c:0x%0*X", spaceLetter(space),
                  space == Space::Code || space == Space::Xdata ? 4 : 2, address);
    return text;
}

uint64_t rawInteger(const std::vector<uint8_t> &bytes, size_t count) {
    uint64_t v = 0;
    for (size_t i = 0; i < count && i < bytes.size(); ++i) v |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    return v;
}

struct Number {
    bool isFloat = false;
    double real = 0;
    int64_t integer = 0;
    double asDouble() const { return isFloat ? real : static_cast<double>(integer); }
    int64_t asInteger() const { return isFloat ? static_cast<int64_t>(real) : integer; }
};

// A pointer's target: the space and the address.
bool pointerTarget(const Value &pointer, Space &space, uint32_t &address, std::string &error) {
    const TypeKind kind = pointer.type.head().kind;
    const uint32_t value = static_cast<uint32_t>(rawInteger(pointer.bytes, kind == TypeKind::GenericPointer ? 2 : pointerSize(kind)));
    address = value;
    switch (kind) {
    case TypeKind::GenericPointer:
        switch (pointer.bytes.size() > 2 ? pointer.bytes[2] : 0) {
        case kTagXdata: space = Space::Xdata; return true;
        case kTagData: space = value < 0x80 ? Space::Data : Space::Idata; return true;
        case kTagPdata: space = Space::Pdata; return true;
        case kTagCode: space = Space::Code; return true;
        default: return error = "a generic pointer with an unknown memory tag " + hexText(pointer.bytes[2]), false;
        }
    case TypeKind::CodePointer: space = Space::Code; return true;
    case TypeKind::XdataPointer: space = Space::Xdata; return true;
    case TypeKind::PdataPointer: space = Space::Pdata; return true;
    case TypeKind::DataPointer: space = value < 0x80 ? Space::Data : Space::Idata; return true;
    case TypeKind::IdataPointer: space = Space::Idata; return true;
    default: return error = "not a pointer", false;
    }
}

} // namespace

std::vector<uint8_t> encodeNumber(const Type &type, double number, bool numberIsFloat, uint32_t size) {
    std::vector<uint8_t> bytes(size, 0);
    if (isFloat(type)) {
        const float f = static_cast<float>(number);
        uint32_t bits = 0;
        std::memcpy(&bits, &f, 4);
        for (uint32_t i = 0; i < size && i < 4; ++i) bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
        return bytes;
    }
    const int64_t v = numberIsFloat ? static_cast<int64_t>(number) : static_cast<int64_t>(std::llround(number));
    for (uint32_t i = 0; i < size && i < 8; ++i) bytes[i] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i));
    return bytes;
}

// A recursive-descent reader over the text.
struct Evaluator::Parser {
    Parser(Evaluator &evaluator, const std::string &source) : ev(evaluator), text(source) {}
    Evaluator &ev;
    const std::string &text;
    size_t at = 0;
    std::string error;

    void skip() {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    }
    bool take(const char *token) {
        skip();
        const size_t n = std::strlen(token);
        if (text.compare(at, n, token) != 0) return false;
        if (n == 1 && token[0] == '-' && at + 1 < text.size() && text[at + 1] == '>') return false;
        at += n;
        return true;
    }
    std::string identifier() {
        skip();
        const size_t start = at;
        while (at < text.size() && (std::isalnum(static_cast<unsigned char>(text[at])) || text[at] == '_')) ++at;
        if (start < at && std::isdigit(static_cast<unsigned char>(text[start]))) return at = start, "";
        return text.substr(start, at - start);
    }
    bool fail(const std::string &message) {
        if (error.empty()) error = message;
        return false;
    }

    bool numberValue(const Number &n, Value &out) {
        out = Value{};
        if (n.isFloat) {
            out.type = baseType(TypeKind::Float, 4, false);
            out.bytes = encodeNumber(out.type, n.real, true, 4);
        } else {
            const bool wide = n.integer > 32767 || n.integer < -32768;
            out.type = baseType(wide ? TypeKind::Long : TypeKind::Int, wide ? 4 : 2, false);
            out.bytes = encodeNumber(out.type, static_cast<double>(n.integer), false, out.type.size);
        }
        return true;
    }

    bool toNumber(Value &v, Number &n) {
        if (!ev.load(v, error)) return false;
        if (!isScalar(v.type)) return fail("a " + typeName(v.type) + " is not a number");
        if (v.type.empty()) {
            n.integer = static_cast<int64_t>(rawInteger(v.bytes, v.bytes.size()));
            return true;
        }
        const TypeElement &head = v.type.head();
        if (head.kind == TypeKind::Float) {
            uint32_t bits = static_cast<uint32_t>(rawInteger(v.bytes, 4));
            float f = 0;
            std::memcpy(&f, &bits, 4);
            n.isFloat = true;
            n.real = f;
            return true;
        }
        if (isPointer(head.kind)) {
            n.integer = static_cast<int64_t>(rawInteger(v.bytes, head.kind == TypeKind::GenericPointer ? 2 : pointerSize(head.kind)));
            return true;
        }
        const size_t size = v.bytes.size();
        uint64_t raw = rawInteger(v.bytes, size);
        if (head.kind == TypeKind::BitField) {
            raw = (raw >> head.bitStart) & ((1ull << head.bitWidth) - 1);
            n.integer = static_cast<int64_t>(raw);
            return true;
        }
        if (!v.type.isUnsigned && size > 0 && size < 8 && (raw >> (8 * size - 1)) & 1) raw |= ~0ull << (8 * size);
        n.integer = static_cast<int64_t>(raw);
        return true;
    }

    // expression: additive
    bool expression(Value &out) {
        if (!term(out)) return false;
        for (;;) {
            const bool plus = take("+");
            if (!plus && !take("-")) return true;
            Value right;
            if (!term(right)) return false;
            if (!arithmetic(out, right, plus ? '+' : '-', out)) return false;
        }
    }
    bool term(Value &out) {
        if (!unary(out)) return false;
        for (;;) {
            char op = 0;
            skip();
            if (at < text.size() && (text[at] == '*' || text[at] == '/' || text[at] == '%')) op = text[at++];
            if (!op) return true;
            Value right;
            if (!unary(right)) return false;
            if (!arithmetic(out, right, op, out)) return false;
        }
    }

    bool arithmetic(Value left, Value right, char op, Value &out) {
        if (!ev.load(left, error) || !ev.load(right, error)) return false;
        // pointer + number: scaled by the target's size
        if ((op == '+' || op == '-') && !left.type.empty() && isPointer(left.type.head().kind)) {
            Number n;
            if (!toNumber(right, n) || n.isFloat) return fail("a pointer moves by whole elements");
            const uint32_t step = std::max<uint32_t>(1, ev.info_.sizeOf(left.type.inner()));
            const int64_t moved = static_cast<int64_t>(rawInteger(left.bytes, 2)) + (op == '+' ? 1 : -1) * n.integer * step;
            out = left;
            out.place = Place{};
            out.bytes[0] = static_cast<uint8_t>(moved);
            if (out.bytes.size() > 1 && left.type.head().kind != TypeKind::DataPointer &&
                left.type.head().kind != TypeKind::IdataPointer && left.type.head().kind != TypeKind::PdataPointer)
                out.bytes[1] = static_cast<uint8_t>(moved >> 8);
            return true;
        }
        Number a, b;
        if (!toNumber(left, a) || !toNumber(right, b)) return false;
        Number r;
        if (a.isFloat || b.isFloat) {
            r.isFloat = true;
            const double x = a.asDouble(), y = b.asDouble();
            if (op == '%') return fail("% needs integers");
            r.real = op == '+' ? x + y : op == '-' ? x - y : op == '*' ? x * y : x / y;
        } else {
            if ((op == '/' || op == '%') && b.integer == 0) return fail("division by zero");
            const int64_t x = a.integer, y = b.integer;
            r.integer = op == '+' ? x + y : op == '-' ? x - y : op == '*' ? x * y : op == '/' ? x / y : x % y;
        }
        return numberValue(r, out);
    }

    bool castType(Type &type) {
        const size_t save = at;
        if (!take("(")) return false;
        std::string name;
        for (;;) {
            const std::string word = identifier();
            if (word.empty()) break;
            name += (name.empty() ? "" : " ") + word;
        }
        if (!name.empty() && take(")") && basicType(name, type)) return true;
        at = save;
        return false;
    }

    bool unary(Value &out) {
        Type cast;
        if (castType(cast)) {
            Value v;
            if (!unary(v)) return false;
            Number n;
            if (!toNumber(v, n)) return false;
            out = Value{};
            out.type = cast;
            if (cast.head().kind == TypeKind::BitField) {
                out.bytes = {static_cast<uint8_t>(n.asDouble() != 0)};
                return true;
            }
            out.bytes = encodeNumber(cast, n.isFloat ? n.real : static_cast<double>(n.integer), n.isFloat, cast.size);
            return true;
        }
        if (take("*")) {
            Value p;
            if (!unary(p)) return false;
            return dereference(p, out);
        }
        if (take("&")) {
            Value v;
            if (!unary(v)) return false;
            return addressOf(v, out);
        }
        if (take("-")) {
            Value v;
            if (!unary(v)) return false;
            Number n;
            if (!toNumber(v, n)) return false;
            if (n.isFloat) n.real = -n.real;
            else n.integer = -n.integer;
            return numberValue(n, out);
        }
        return postfix(out);
    }

    bool dereference(Value pointer, Value &out) {
        if (!ev.load(pointer, error)) return false;
        if (pointer.type.empty() || !isPointer(pointer.type.head().kind))
            return fail("cannot dereference a " + (pointer.type.empty() ? std::string("value without a type") : typeName(pointer.type)));
        Space space;
        uint32_t address;
        if (!pointerTarget(pointer, space, address, error)) return false;
        out = Value{};
        out.type = pointer.type.inner();
        out.type.size = ev.info_.sizeOf(out.type);
        if (!out.type.empty() && out.type.head().kind == TypeKind::Void) return fail("cannot dereference a void pointer");
        out.place.kind = Place::Kind::Memory;
        out.place.space = space;
        out.place.address = address;
        return true;
    }

    bool addressOf(const Value &v, Value &out) {
        if (v.place.kind == Place::Kind::Registers)
            return fail("it has no address: SDCC keeps it in registers");
        if (v.place.kind == Place::Kind::Bit) return fail("a bit has no byte address");
        if (v.place.kind != Place::Kind::Memory) return fail("only a variable has an address");
        if (v.place.space == Space::Sfr) return fail("an SFR has no address a pointer can hold");
        out = Value{};
        out.type = v.type;
        out.type.chain.insert(out.type.chain.begin(), TypeElement{TypeKind::GenericPointer, 0, {}, 0, 1});
        out.type.size = 3;
        const uint8_t tag = v.place.space == Space::Code    ? kTagCode
                            : v.place.space == Space::Xdata ? kTagXdata
                            : v.place.space == Space::Pdata ? kTagPdata
                                                            : kTagData;
        out.bytes = {static_cast<uint8_t>(v.place.address), static_cast<uint8_t>(v.place.address >> 8), tag};
        return true;
    }

    bool postfix(Value &out) {
        if (!primary(out)) return false;
        for (;;) {
            if (take("[")) {
                Value index;
                if (!expression(index)) return false;
                if (!take("]")) return fail("missing ]");
                Number n;
                if (!toNumber(index, n) || n.isFloat) return fail("an index must be an integer");
                const Value base = out;
                if (!element(base, n.integer, out)) return false;
            } else if (take("->")) {
                Value target;
                if (!dereference(out, target)) return false;
                if (!member(target, identifier(), out)) return false;
            } else if (take(".")) {
                const Value whole = out;
                if (!member(whole, identifier(), out)) return false;
            } else {
                return true;
            }
        }
    }

    bool element(const Value &base, int64_t index, Value &out) {
        if (!base.type.empty() && base.type.head().kind == TypeKind::Array) {
            const TypeElement &array = base.type.head();
            if (index < 0 || static_cast<uint64_t>(index) >= array.count)
                return fail("index " + std::to_string(index) + " is outside " + typeName(base.type));
            if (base.place.kind != Place::Kind::Memory) return fail("an array outside memory");
            out = Value{};
            out.type = base.type.inner();
            out.type.size = ev.info_.sizeOf(out.type);
            out.place = base.place;
            out.place.address += static_cast<uint32_t>(index) * out.type.size;
            return true;
        }
        if (!base.type.empty() && isPointer(base.type.head().kind)) {
            Value moved, idx;
            Number n;
            n.integer = index;
            numberValue(n, idx);
            return arithmetic(base, idx, '+', moved) && dereference(moved, out);
        }
        return fail("cannot index a " + (base.type.empty() ? std::string("value without a type") : typeName(base.type)));
    }

    bool member(const Value &whole, const std::string &name, Value &out) {
        if (name.empty()) return fail("a member name must follow . or ->");
        if (whole.type.empty() || whole.type.head().kind != TypeKind::Struct)
            return fail("'" + name + "': not a structure");
        const Structure *s = ev.info_.structure(whole.type.head().structName);
        if (s == nullptr) return fail("no record of struct " + whole.type.head().structName);
        for (const Member &m : s->members) {
            if (m.name != name) continue;
            out = Value{};
            out.type = m.type;
            out.type.size = ev.info_.sizeOf(m.type);
            out.place = whole.place;
            if (whole.place.kind != Place::Kind::Memory) return fail("a structure outside memory");
            out.place.address += m.offset;
            return true;
        }
        return fail("struct " + s->name + " has no member '" + name + "'");
    }

    bool primary(Value &out) {
        if (take("(")) {
            if (!expression(out)) return false;
            if (!take(")")) return fail("missing )");
            return true;
        }
        skip();
        if (at < text.size() && (std::isdigit(static_cast<unsigned char>(text[at])) || text[at] == '.')) {
            const char *start = text.c_str() + at;
            char *end = nullptr;
            Number n;
            const bool hex = text.compare(at, 2, "0x") == 0 || text.compare(at, 2, "0X") == 0;
            const size_t dot = text.find_first_of(".eE", at);
            const size_t stop = text.find_first_not_of("0123456789abcdefABCDEFxX.", at);
            if (!hex && dot != std::string::npos && dot < stop) {
                n.isFloat = true;
                n.real = std::strtod(start, &end);
            } else {
                n.integer = static_cast<int64_t>(std::strtoull(start, &end, 0));
            }
            if (end == start) return fail("bad number");
            at += static_cast<size_t>(end - start);
            if (at < text.size() && (std::isalnum(static_cast<unsigned char>(text[at])) || text[at] == '_'))
                return fail("bad number '" + text.substr(start - text.c_str(), at - (start - text.c_str()) + 1) + "'");
            return numberValue(n, out);
        }
        const std::string name = identifier();
        if (name.empty()) return fail(at < text.size() ? "unexpected '" + text.substr(at, 1) + "'" : "an expression is missing");
        std::string owner;
        const Symbol *symbol = ev.info_.lookup(name, ev.pc_, &owner);
        if (symbol == nullptr) {
            if (const Function *f = ev.info_.function(name)) {
                out = Value{};
                out.type = f->type;
                out.bytes = {static_cast<uint8_t>(*f->entry), static_cast<uint8_t>(*f->entry >> 8)};
                out.place.kind = Place::Kind::Memory;
                out.place.space = Space::Code;
                out.place.address = *f->entry;
                return true;
            }
            if (!owner.empty()) return fail("'" + name + "' is a local of " + owner + "(), not in scope here");
            return fail("no symbol '" + name + "' in the debug information");
        }
        return ev.symbolValue(*symbol, out, error) || fail(error);
    }
};

bool Evaluator::symbolValue(const Symbol &symbol, Value &value, std::string &error) {
    value = Value{};
    value.type = symbol.type;
    if (!symbol.type.empty()) value.type.size = info_.sizeOf(symbol.type);
    switch (symbol.space) {
    case Space::Register:
        if (symbol.registers.empty()) return error = "'" + symbol.name + "' is optimised out: SDCC gave it no registers", false;
        value.place.kind = Place::Kind::Registers;
        value.place.registers = symbol.registers;
        return true;
    case Space::Stack: {
        uint8_t bp = 0;
        if (!target_.framePointer(bp, error)) return false;
        value.place.kind = Place::Kind::Memory;
        value.place.space = Space::Idata;
        value.place.address = static_cast<uint8_t>(bp + symbol.stackOffset);
        return true;
    }
    case Space::None:
    case Space::ExternalStack: return error = "'" + symbol.name + "' has no place SDCC recorded", false;
    default: break;
    }
    if (!symbol.address) return error = "'" + symbol.name + "' has no address in the debug information (optimised out, or SDCC wrote none)", false;
    if (symbol.space == Space::Bit || (!symbol.type.empty() && symbol.type.head().kind == TypeKind::Sbit)) {
        value.place.kind = Place::Kind::Bit;
        value.place.address = *symbol.address;
        return true;
    }
    value.place.kind = Place::Kind::Memory;
    value.place.space = symbol.space;
    value.place.address = *symbol.address;
    if (!symbol.type.empty() && symbol.type.head().kind == TypeKind::Function) {
        value.bytes = {static_cast<uint8_t>(*symbol.address), static_cast<uint8_t>(*symbol.address >> 8)};
        value.place = Place{};
    }
    return true;
}

bool Evaluator::load(Value &value, std::string &error) {
    if (!value.bytes.empty() || value.place.kind == Place::Kind::None) return true;
    const uint32_t size = value.type.empty() ? 1 : std::max<uint32_t>(1, value.type.size);
    if (!value.type.empty() && (value.type.head().kind == TypeKind::Array || value.type.head().kind == TypeKind::Struct) &&
        size > 4096)
        return error = "too large to show", false;
    std::vector<uint8_t> bytes(size);
    switch (value.place.kind) {
    case Place::Kind::Registers:
        bytes.resize(value.place.registers.size());
        for (size_t i = 0; i < bytes.size(); ++i)
            if (!target_.readRegister(value.place.registers[i], bytes[i], error)) return false;
        break;
    case Place::Kind::Bit: {
        const uint32_t bit = value.place.address;
        uint8_t byte = 0;
        if (!target_.read(bit < 0x80 ? Space::Data : Space::Sfr, bit < 0x80 ? 0x20 + bit / 8 : bit & 0xF8, &byte, 1, error))
            return false;
        bytes = {static_cast<uint8_t>((byte >> (bit & 7)) & 1)};
        break;
    }
    case Place::Kind::Memory:
        if (!target_.read(value.place.space, value.place.address, bytes.data(), size, error)) return false;
        break;
    case Place::Kind::None: break;
    }
    value.bytes = std::move(bytes);
    return true;
}

bool Evaluator::store(const Value &target, const std::vector<uint8_t> &bytes, std::string &error) {
    switch (target.place.kind) {
    case Place::Kind::Registers:
        for (size_t i = 0; i < target.place.registers.size() && i < bytes.size(); ++i)
            if (!target_.writeRegister(target.place.registers[i], bytes[i], error)) return false;
        return true;
    case Place::Kind::Bit: {
        const uint32_t bit = target.place.address;
        const Space space = bit < 0x80 ? Space::Data : Space::Sfr;
        const uint32_t address = bit < 0x80 ? 0x20 + bit / 8 : bit & 0xF8;
        uint8_t byte = 0;
        if (!target_.read(space, address, &byte, 1, error)) return false;
        byte = static_cast<uint8_t>((byte & ~(1u << (bit & 7))) | ((bytes.empty() ? 0 : bytes[0] & 1) << (bit & 7)));
        return target_.write(space, address, &byte, 1, error);
    }
    case Place::Kind::Memory: {
        if (!target.type.empty() && target.type.head().kind == TypeKind::BitField) {
            const TypeElement &f = target.type.head();
            uint8_t byte = 0;
            const uint32_t address = target.place.address + f.bitStart / 8;
            if (!target_.read(target.place.space, address, &byte, 1, error)) return false;
            const uint8_t mask = static_cast<uint8_t>(((1u << f.bitWidth) - 1) << (f.bitStart % 8));
            byte = static_cast<uint8_t>((byte & ~mask) | ((bytes[0] << (f.bitStart % 8)) & mask));
            return target_.write(target.place.space, address, &byte, 1, error);
        }
        if (target.place.space == Space::Code) return error = "code memory is written by load, not by set var", false;
        return target_.write(target.place.space, target.place.address, bytes.data(), static_cast<uint32_t>(bytes.size()), error);
    }
    case Place::Kind::None: break;
    }
    return error = "the left side is not a variable", false;
}

bool Evaluator::evaluate(const std::string &text, Value &value, std::string &error) {
    Parser p(*this, text);
    if (!p.expression(value) || !load(value, p.error)) return error = p.error, false;
    p.skip();
    if (p.at != text.size()) return error = "unexpected '" + text.substr(p.at) + "'", false;
    return true;
}

bool Evaluator::assign(const std::string &text, Value &written, std::string &error) {
    size_t equals = std::string::npos;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '=' && (i + 1 >= text.size() || text[i + 1] != '=') && (i == 0 || std::strchr("=!<>", text[i - 1]) == nullptr)) {
            equals = i;
            break;
        }
    if (equals == std::string::npos) return error = "set var needs LVALUE = VALUE", false;
    const std::string leftText = text.substr(0, equals), rightText = text.substr(equals + 1);
    Parser left(*this, leftText);
    Value target;
    if (!left.expression(target)) return error = left.error, false;
    left.skip();
    if (left.at != leftText.size()) return error = "unexpected '" + leftText.substr(left.at) + "'", false;
    if (target.place.kind == Place::Kind::None) return error = "the left side is not a variable", false;
    if (!isScalar(target.type)) return error = "cannot assign to a whole " + typeName(target.type), false;
    Value right;
    if (!evaluate(rightText, right, error)) return false;
    Parser convert(*this, rightText);
    Number n;
    if (!convert.toNumber(right, n)) return error = convert.error, false;
    const uint32_t size = target.place.kind == Place::Kind::Registers
                              ? static_cast<uint32_t>(target.place.registers.size())
                              : target.type.empty() ? 1 : target.type.size;
    std::vector<uint8_t> bytes;
    if (target.type.empty() || target.type.head().kind != TypeKind::BitField || target.place.kind == Place::Kind::Bit)
        bytes = encodeNumber(target.type, n.isFloat ? n.real : static_cast<double>(n.integer), n.isFloat, size);
    else
        bytes = {static_cast<uint8_t>(n.asInteger())};
    if (!target.type.empty() && target.type.head().kind == TypeKind::GenericPointer && right.type.head().kind == TypeKind::GenericPointer)
        bytes = right.bytes; // keep the memory-space tag
    if (!store(target, bytes, error)) return false;
    written = target;
    written.bytes.clear();
    return load(written, error);
}

std::string Evaluator::format(const Value &value, Format format) const {
    if (value.type.empty()) {
        const uint64_t raw = rawInteger(value.bytes, value.bytes.size());
        std::string where = value.place.kind == Place::Kind::Memory ? " at " + placeText(value.place.space, value.place.address) : "";
        return "<no type recorded" + where + "> " + hexText(raw);
    }
    const TypeElement &head = value.type.head();
    switch (head.kind) {
    case TypeKind::Struct: {
        const Structure *s = info_.structure(head.structName);
        if (s == nullptr) return "<struct " + head.structName + ">";
        std::string text = "{";
        for (size_t i = 0; i < s->members.size(); ++i) {
            const Member &m = s->members[i];
            Value part;
            part.type = m.type;
            part.type.size = info_.sizeOf(m.type);
            if (m.offset + part.type.size <= value.bytes.size())
                part.bytes.assign(value.bytes.begin() + m.offset, value.bytes.begin() + m.offset + part.type.size);
            text += (i ? ", " : "") + m.name + " = " + this->format(part, format);
        }
        return text + "}";
    }
    case TypeKind::Array: {
        Type elementType = value.type.inner();
        elementType.size = info_.sizeOf(elementType);
        std::string text = "{";
        for (uint32_t i = 0; i < head.count; ++i) {
            if (i == kMaxElementsShown) {
                text += ", ...";
                break;
            }
            Value part;
            part.type = elementType;
            const size_t from = static_cast<size_t>(i) * elementType.size;
            if (from + elementType.size <= value.bytes.size())
                part.bytes.assign(value.bytes.begin() + from, value.bytes.begin() + from + elementType.size);
            text += (i ? ", " : "") + this->format(part, format);
        }
        return text + "}";
    }
    case TypeKind::Function: {
        const uint32_t entry = static_cast<uint32_t>(rawInteger(value.bytes, 2));
        const Function *f = info_.functionAt(entry);
        return "{" + typeName(value.type) + "} " + placeText(Space::Code, entry) + (f ? " <" + f->name + ">" : "");
    }
    default: break;
    }
    if (isPointer(head.kind)) {
        Space space;
        uint32_t address;
        std::string error;
        const std::string type = "(" + typeName(value.type) + ") ";
        if (!pointerTarget(value, space, address, error)) return type + "<" + error + ">";
        std::string text = type + placeText(space, address);
        for (const Symbol &s : info_.symbols)
            if (s.scope != ScopeKind::Local && s.address == address && s.space == space) return text + " <" + s.name + ">";
        return text;
    }
    Number n;
    static const std::string nothing;
    Parser reader(const_cast<Evaluator &>(*this), nothing);
    Value copy = value;
    copy.place = Place{};
    if (!reader.toNumber(copy, n)) return "<" + reader.error + ">";
    if (n.isFloat) {
        if (format == Format::Hex) return hexText(rawInteger(value.bytes, 4));
        char text[32];
        std::snprintf(text, sizeof text, "%.9g", n.real);
        return text;
    }
    if (format == Format::Hex) {
        const size_t size = value.bytes.size();
        const uint64_t mask = size >= 8 ? ~0ull : (1ull << (8 * size)) - 1;
        return hexText(static_cast<uint64_t>(n.integer) & mask);
    }
    std::string text = std::to_string(n.integer);
    if (head.kind == TypeKind::Char) {
        const unsigned char c = static_cast<unsigned char>(n.integer);
        char quoted[8];
        if (c >= 0x20 && c < 0x7F && c != '\'' && c != '\\') std::snprintf(quoted, sizeof quoted, "'%c'", c);
        else std::snprintf(quoted, sizeof quoted, "'\\%03o'", c);
        text += std::string(" ") + quoted;
    }
    return text;
}

} // namespace t51::program::debug
