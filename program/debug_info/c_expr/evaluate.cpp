#include "program/debug_info/c_expr/evaluate.h"

#include <algorithm>

#include "program/debug_info/c_expr/convert.h"
#include "program/debug_info/c_expr/pointers.h"

namespace t51::program::debug::cexpr {
namespace {

bool isKind(const Type &type, TypeKind kind) { return !type.empty() && type.head().kind == kind; }
bool isPointerType(const Type &type) { return !type.empty() && isPointer(type.head().kind); }
std::string describe(const Type &type) { return type.empty() ? "value without a type" : typeName(type); }

Value scalarValue(const Scalar &s) {
    Value v;
    v.type = cType(s.type);
    v.bytes = encode(s, v.type.size);
    return v;
}

Value intValue(int64_t x) { return scalarValue(integer(Arith{}, static_cast<uint64_t>(x))); }

// A pointer as a generic pointer's three bytes, so that pointers of different spaces compare.
uint64_t genericRaw(const Value &pointer) {
    if (pointer.type.head().kind == TypeKind::GenericPointer) return pointerRaw(pointer);
    Space space;
    uint32_t address;
    std::string ignored;
    if (!pointerTarget(pointer, space, address, ignored)) return pointerRaw(pointer);
    Type generic = pointer.type;
    generic.chain.front().kind = TypeKind::GenericPointer;
    return pointerRaw(makePointer(generic, space, address));
}

} // namespace

bool Evaluation::fail(const std::string &message) {
    if (error.empty()) error = message;
    return false;
}

bool Evaluation::evaluate(const Node &node, Value &out) {
    out = Value{};
    switch (node.kind) {
    case NodeKind::Integer: {
        Arith a;
        a.isUnsigned = node.integerType == IntegerType::UnsignedInt || node.integerType == IntegerType::UnsignedLong;
        a.bits = node.integerType == IntegerType::Long || node.integerType == IntegerType::UnsignedLong ? 32 : 16;
        out = scalarValue(integer(a, node.integer));
        return true;
    }
    case NodeKind::Character: {
        // A char, as a debugger shows it ('A' prints as 65 'A'); in arithmetic it promotes to int.
        Arith a;
        a.bits = 8;
        out = scalarValue(integer(a, node.integer));
        return true;
    }
    case NodeKind::Floating: out = scalarValue(floating(node.real)); return true;
    case NodeKind::Name: return name(node, out);
    case NodeKind::Unary: return unary(node, out);
    case NodeKind::Binary: {
        if (node.text == "&&" || node.text == "||") return logical(node, out);
        Value left, right;
        return evaluate(*node.children[0], left) && evaluate(*node.children[1], right) && binary(node.text, left, right, out);
    }
    case NodeKind::Conditional: return conditional(node, out);
    case NodeKind::Cast: {
        Type type;
        Value operand;
        return resolve(node.type, type) && evaluate(*node.children[0], operand) && convertTo(operand, type, out);
    }
    case NodeKind::SizeofType: {
        Type type;
        return resolve(node.type, type) && sizeOf(type, out);
    }
    case NodeKind::SizeofValue: {
        Value operand;
        return typesOnly(*node.children[0], operand) && sizeOf(operand.type, out);
    }
    case NodeKind::Index: return index(node, out);
    case NodeKind::Member: {
        Value whole;
        return evaluate(*node.children[0], whole) && member(whole, node.text, out);
    }
    case NodeKind::Arrow: {
        Value pointer, target;
        return evaluate(*node.children[0], pointer) && dereference(pointer, target) && member(target, node.text, out);
    }
    case NodeKind::Assign: return assignment(node, out);
    case NodeKind::Comma: {
        Value left;
        return evaluate(*node.children[0], left) && rvalue(left) && evaluate(*node.children[1], out);
    }
    }
    return fail("unknown expression");
}

bool Evaluation::typesOnly(const Node &node, Value &out) {
    Evaluation types(access_, pc_, Mode::Types, Writes::Refused);
    if (!types.evaluate(node, out)) return fail(types.error);
    return true;
}

bool Evaluation::name(const Node &node, Value &out) {
    const DebugInfo &info = access_.info();
    std::string owner;
    const Symbol *symbol = info.lookup(node.text, pc_, &owner);
    if (symbol == nullptr) {
        if (const Function *f = info.function(node.text); f && f->entry) {
            out.type = f->type;
            out.bytes = {static_cast<uint8_t>(*f->entry), static_cast<uint8_t>(*f->entry >> 8)};
            return true;
        }
        if (!owner.empty()) return fail("'" + node.text + "' is a local of " + owner + "(), not in scope here");
        return fail("no symbol '" + node.text + "' in the debug information");
    }
    std::string why;
    if (!access_.symbolValue(*symbol, out, mode_, why)) return fail(why);
    return true;
}

bool Evaluation::rvalue(Value &value) {
    if (!value.bytes.empty() || value.place.kind == Place::Kind::None) return true;
    if (mode_ == Mode::Types) {
        // Zero bytes stand in for a scalar's value; aggregates are reached through their place.
        if (isKind(value.type, TypeKind::Array) || isKind(value.type, TypeKind::Struct)) return true;
        size_t size = std::max<uint32_t>(1, value.type.size);
        if (value.place.kind == Place::Kind::Registers) size = value.place.registers.size();
        if (isKind(value.type, TypeKind::BitField)) size = bitFieldBytes(value.type.head()).count;
        value.bytes.assign(size, 0);
        return true;
    }
    std::string why;
    if (!access_.load(value, why)) return fail(why);
    return true;
}

bool Evaluation::decay(Value &value) {
    if (isKind(value.type, TypeKind::Array)) {
        if (value.place.kind != Place::Kind::Memory || value.place.space == Space::Sfr) return fail("an array outside memory");
        Type pointer = value.type.inner();
        pointer.chain.insert(pointer.chain.begin(), TypeElement{TypeKind::GenericPointer, 0, {}, 0, 1});
        value = makePointer(pointer, value.place.space, value.place.address);
    } else if (isKind(value.type, TypeKind::Function)) {
        const uint32_t entry = value.bytes.size() >= 2 ? value.bytes[0] | value.bytes[1] << 8 : 0;
        Type pointer = value.type;
        pointer.chain.insert(pointer.chain.begin(), TypeElement{TypeKind::CodePointer, 0, {}, 0, 1});
        value = makePointer(pointer, Space::Code, entry);
    }
    return true;
}

bool Evaluation::scalar(const Value &value, Scalar &out) {
    if (value.unavailable) return fail("value is not available");
    Arith arith;
    if (!arithmeticOf(value.type, arith)) return fail("a " + typeName(value.type) + " is not a number");
    out = decodeValue(value);
    return true;
}

bool Evaluation::truth(const Value &value, bool &isTrue) {
    if (value.unavailable) return fail("value is not available");
    if (isPointerType(value.type)) return isTrue = pointerRaw(value) != 0, true;
    Scalar s;
    if (!scalar(value, s)) return false;
    isTrue = !s.isZero();
    return true;
}

bool Evaluation::unary(const Node &node, Value &out) {
    const std::string &op = node.text;
    Value v;
    if (!evaluate(*node.children[0], v)) return false;
    if (op == "&") {
        if (isKind(v.type, TypeKind::Function)) return decay(v) && (out = v, true);
        std::string why;
        if (!addressOf(v, out, why)) return fail(why);
        return true;
    }
    if (op == "*") return dereference(v, out);
    if (!rvalue(v) || !decay(v)) return false;
    bool isTrue = false;
    if (op == "!") return truth(v, isTrue) && (out = intValue(isTrue ? 0 : 1), true);
    if (isPointerType(v.type)) return fail("unary " + op + " needs a number, not a pointer");
    Scalar s, x;
    if (!scalar(v, s)) return false;
    if (op == "~" && s.type.isFloat) return fail("~ needs an integer operand");
    const Arith type = promoted(s.type);
    std::string why;
    if (!convert(s, type, x, why)) return fail(why);
    if (op == "-") x = type.isFloat ? floating(-x.real) : integer(type, 0 - x.raw);
    else if (op == "~") x = integer(type, ~x.raw);
    out = scalarValue(x);
    return true;
}

bool Evaluation::dereference(Value pointer, Value &out) {
    if (!rvalue(pointer) || !decay(pointer)) return false;
    if (!isPointerType(pointer.type)) return fail("cannot dereference a " + describe(pointer.type));
    if (pointer.unavailable) return fail("value is not available");
    const Type target = pointer.type.inner();
    if (isKind(target, TypeKind::Void)) return fail("cannot dereference a void pointer");
    Space space = Space::Xdata;
    uint32_t address = 0;
    std::string why;
    if (!pointerTarget(pointer, space, address, why) && mode_ == Mode::Values) return fail(why);
    out = Value{};
    out.type = target;
    if (isKind(target, TypeKind::Function)) {
        out.bytes = {static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8)};
        return true;
    }
    out.type.size = access_.info().sizeOf(target);
    out.place.kind = Place::Kind::Memory;
    out.place.space = space;
    out.place.address = address;
    return true;
}

bool Evaluation::member(const Value &whole, const std::string &name, Value &out) {
    if (!isKind(whole.type, TypeKind::Struct)) return fail("'" + name + "': not a structure");
    const Structure *s = access_.info().structure(whole.type.head().structName);
    if (s == nullptr) return fail("no record of struct " + whole.type.head().structName);
    for (const Member &m : s->members) {
        if (m.name != name) continue;
        if (whole.place.kind != Place::Kind::Memory) return fail("a structure outside memory");
        out = Value{};
        out.type = m.type;
        out.type.size = access_.info().sizeOf(m.type);
        out.place = whole.place;
        out.place.address += m.offset;
        return true;
    }
    return fail("struct " + s->name + " has no member '" + name + "'");
}

bool Evaluation::element(const Value &base, int64_t index, Value &out) {
    if (isKind(base.type, TypeKind::Array)) {
        const TypeElement &array = base.type.head();
        if (mode_ == Mode::Values && (index < 0 || static_cast<uint64_t>(index) >= array.count))
            return fail("index " + std::to_string(index) + " is outside " + typeName(base.type));
        if (base.place.kind != Place::Kind::Memory) return fail("an array outside memory");
        out = Value{};
        out.type = base.type.inner();
        out.type.size = access_.info().sizeOf(out.type);
        out.place = base.place;
        out.place.address += static_cast<uint32_t>(static_cast<uint64_t>(index) * out.type.size);
        return true;
    }
    if (isPointerType(base.type)) {
        Value pointer = base;
        if (!rvalue(pointer)) return false;
        const uint32_t step = std::max<uint32_t>(1, access_.info().sizeOf(pointer.type.inner()));
        return dereference(movePointer(pointer, index * static_cast<int64_t>(step)), out);
    }
    return fail("cannot index a " + describe(base.type));
}

bool Evaluation::index(const Node &node, Value &out) {
    Value base, position;
    if (!evaluate(*node.children[0], base) || !evaluate(*node.children[1], position)) return false;
    const auto sequence = [](const Value &v) { return isKind(v.type, TypeKind::Array) || isPointerType(v.type); };
    if (!sequence(base) && sequence(position)) std::swap(base, position); // C's i[a]
    Scalar s;
    if (!rvalue(position)) return false;
    Arith arith;
    if (!arithmeticOf(position.type, arith) || arith.isFloat) return fail("an index must be an integer");
    if (!scalar(position, s)) return false;
    return element(base, s.type.isUnsigned ? static_cast<int64_t>(s.raw) : s.asSigned(), out);
}

bool Evaluation::binary(const std::string &op, Value left, Value right, Value &out) {
    if (!rvalue(left) || !rvalue(right) || !decay(left) || !decay(right)) return false;
    if (left.unavailable || right.unavailable) return fail("value is not available");
    if (isPointerType(left.type) || isPointerType(right.type)) return pointerBinary(op, left, right, out);
    Scalar a, b;
    if (!scalar(left, a) || !scalar(right, b)) return false;
    const bool integerOnly = op == "%" || op == "<<" || op == ">>" || op == "&" || op == "^" || op == "|";
    if (integerOnly && (a.type.isFloat || b.type.isFloat)) return fail(op + " needs integer operands");
    std::string why;
    if (op == "<<" || op == ">>") {
        // The result has the promoted left operand's type; the count must be within its width.
        const Arith type = promoted(a.type);
        Scalar x;
        convert(a, type, x, why);
        const Arith countType = promoted(b.type);
        Scalar count;
        convert(b, countType, count, why);
        const int64_t n = countType.isUnsigned ? static_cast<int64_t>(count.raw) : count.asSigned();
        if (n < 0 || n >= type.bits) {
            if (mode_ == Mode::Values)
                return fail("shift count " + count.text() + " is out of range for " + arithName(type) + " (" +
                            std::to_string(type.bits) + " bits)");
            return out = scalarValue(integer(type, 0)), true;
        }
        if (op == "<<") x = integer(type, x.raw << n);
        else x = integer(type, type.isUnsigned ? x.raw >> n : static_cast<uint64_t>(x.asSigned() >> n));
        out = scalarValue(x);
        return true;
    }
    const Arith type = usualConversions(a.type, b.type);
    Scalar x, y;
    if (!convert(a, type, x, why) || !convert(b, type, y, why)) return fail(why);
    const bool comparison = op == "==" || op == "!=" || op == "<" || op == "<=" || op == ">" || op == ">=";
    if (comparison) {
        int order = 0;
        if (type.isFloat) order = x.real < y.real ? -1 : x.real > y.real ? 1 : 0;
        else if (type.isUnsigned) order = x.raw < y.raw ? -1 : x.raw > y.raw ? 1 : 0;
        else order = x.asSigned() < y.asSigned() ? -1 : x.asSigned() > y.asSigned() ? 1 : 0;
        const bool result = op == "==" ? order == 0 : op == "!=" ? order != 0 : op == "<" ? order < 0
                          : op == "<=" ? order <= 0 : op == ">" ? order > 0 : order >= 0;
        out = intValue(result ? 1 : 0);
        return true;
    }
    if ((op == "/" || op == "%") && y.isZero()) {
        if (mode_ == Mode::Values) return fail("division by zero");
        return out = scalarValue(type.isFloat ? floating(0) : integer(type, 0)), true;
    }
    Scalar r;
    if (type.isFloat) {
        const double p = x.real, q = y.real;
        if (op == "+") r = floating(p + q);
        else if (op == "-") r = floating(p - q);
        else if (op == "*") r = floating(p * q);
        else if (op == "/") r = floating(p / q);
        else return fail("unknown operator " + op);
    } else if (type.isUnsigned) {
        const uint64_t p = x.raw, q = y.raw;
        if (op == "+") r = integer(type, p + q);
        else if (op == "-") r = integer(type, p - q);
        else if (op == "*") r = integer(type, p * q);
        else if (op == "/") r = integer(type, p / q);
        else if (op == "%") r = integer(type, p % q);
        else if (op == "&") r = integer(type, p & q);
        else if (op == "^") r = integer(type, p ^ q);
        else if (op == "|") r = integer(type, p | q);
        else return fail("unknown operator " + op);
    } else {
        // At most 32 bits wide, so no 64-bit operation below overflows; the result wraps
        // to the type's width as the target's code would.
        const int64_t p = x.asSigned(), q = y.asSigned();
        if (op == "+") r = integer(type, static_cast<uint64_t>(p + q));
        else if (op == "-") r = integer(type, static_cast<uint64_t>(p - q));
        else if (op == "*") r = integer(type, static_cast<uint64_t>(p * q));
        else if (op == "/") r = integer(type, static_cast<uint64_t>(p / q));
        else if (op == "%") r = integer(type, static_cast<uint64_t>(p % q));
        else if (op == "&") r = integer(type, x.raw & y.raw);
        else if (op == "^") r = integer(type, x.raw ^ y.raw);
        else if (op == "|") r = integer(type, x.raw | y.raw);
        else return fail("unknown operator " + op);
    }
    out = scalarValue(r);
    return true;
}

bool Evaluation::pointerBinary(const std::string &op, const Value &left, const Value &right, Value &out) {
    const bool lp = isPointerType(left.type), rp = isPointerType(right.type);
    const DebugInfo &info = access_.info();
    auto offset = [&](const Value &number, int64_t &n) {
        Scalar s;
        if (!scalar(number, s)) return false;
        if (s.type.isFloat) return fail("a pointer moves by whole elements");
        n = s.type.isUnsigned ? static_cast<int64_t>(s.raw) : s.asSigned();
        return true;
    };
    if (op == "+" || (op == "-" && lp && !rp)) {
        if (lp && rp) return fail("cannot add two pointers");
        const Value &pointer = lp ? left : right;
        int64_t n = 0;
        if (!offset(lp ? right : left, n)) return false;
        const int64_t step = std::max<uint32_t>(1, info.sizeOf(pointer.type.inner()));
        out = movePointer(pointer, (op == "-" ? -n : n) * step);
        return true;
    }
    if (op == "-") {
        if (!lp) return fail("cannot subtract a pointer from a number");
        if (left.type.head().kind != right.type.head().kind) return fail("the pointers are of different kinds");
        const uint64_t a = pointerRaw(left), b = pointerRaw(right);
        if ((a >> 16) != (b >> 16)) return fail("the pointers point into different memory spaces");
        const int64_t step = std::max<uint32_t>(1, info.sizeOf(left.type.inner()));
        const int64_t mask = left.type.head().kind == TypeKind::GenericPointer || pointerSize(left.type.head().kind) == 2 ? 0xFFFF : 0xFF;
        const int64_t difference = static_cast<int64_t>(a & static_cast<uint64_t>(mask)) - static_cast<int64_t>(b & static_cast<uint64_t>(mask));
        out = intValue(difference / step); // ptrdiff_t is an int
        return true;
    }
    const bool comparison = op == "==" || op == "!=" || op == "<" || op == "<=" || op == ">" || op == ">=";
    if (!comparison) return fail("'" + op + "' needs numbers, not a pointer");
    auto raw = [&](const Value &v, uint64_t &r) {
        if (isPointerType(v.type)) return r = genericRaw(v), true;
        Scalar s;
        if (!scalar(v, s)) return false;
        if (s.type.isFloat) return fail("a pointer compares with an integer, not a float");
        r = s.type.isUnsigned ? s.raw : static_cast<uint64_t>(s.asSigned());
        return true;
    };
    uint64_t a = 0, b = 0;
    if (!raw(left, a) || !raw(right, b)) return false;
    const bool result = op == "==" ? a == b : op == "!=" ? a != b : op == "<" ? a < b : op == "<=" ? a <= b : op == ">" ? a > b : a >= b;
    out = intValue(result ? 1 : 0);
    return true;
}

bool Evaluation::logical(const Node &node, Value &out) {
    const bool isAnd = node.text == "&&";
    Value left, right;
    bool l = false, r = false;
    if (!evaluate(*node.children[0], left) || !rvalue(left) || !decay(left) || !truth(left, l)) return false;
    // Short-circuit as C does: `p && *p` never reads through a null p.
    if (mode_ == Mode::Values && (isAnd ? !l : l)) return out = intValue(isAnd ? 0 : 1), true;
    if (!evaluate(*node.children[1], right) || !rvalue(right) || !decay(right) || !truth(right, r)) return false;
    out = intValue((isAnd ? l && r : l || r) ? 1 : 0);
    return true;
}

bool Evaluation::conditional(const Node &node, Value &out) {
    Value condition;
    bool isTrue = true;
    if (!evaluate(*node.children[0], condition) || !rvalue(condition) || !decay(condition) || !truth(condition, isTrue))
        return false;
    // The branch taken is evaluated; the other gives only its type, for the result's type.
    Value chosen, other;
    if (!evaluate(*node.children[isTrue ? 1 : 2], chosen) || !typesOnly(*node.children[isTrue ? 2 : 1], other)) return false;
    Arith a, b;
    if (arithmeticOf(chosen.type, a) && arithmeticOf(other.type, b) && !isKind(chosen.type, TypeKind::Void)) {
        Scalar s, converted;
        std::string why;
        if (!rvalue(chosen) || !scalar(chosen, s)) return false;
        if (!convert(s, usualConversions(s.type, b), converted, why)) return fail(why);
        out = scalarValue(converted);
        return true;
    }
    out = chosen;
    if (!isKind(out.type, TypeKind::Struct)) return rvalue(out) && decay(out);
    return true;
}

bool Evaluation::sizeOf(const Type &type, Value &out) {
    if (type.empty()) return fail("sizeof: SDCC recorded no type for it");
    switch (type.head().kind) {
    case TypeKind::Function: return fail("sizeof a function is not defined");
    case TypeKind::BitField:
    case TypeKind::Sbit: return fail("sizeof a bit is not defined");
    case TypeKind::Void: return fail("sizeof void is not defined");
    default: break;
    }
    const uint32_t size = access_.info().sizeOf(type);
    Arith sizeType; // SDCC's size_t: unsigned int
    sizeType.isUnsigned = true;
    if (size > 0xFFFF) sizeType.bits = 32;
    out = scalarValue(integer(sizeType, size));
    return true;
}

bool Evaluation::resolve(const Type &written, Type &type) {
    type = written;
    const TypeElement &base = type.chain.back();
    if (base.kind == TypeKind::Struct && access_.info().structure(base.structName) == nullptr)
        return fail("no struct " + base.structName + " in the debug information");
    type.size = access_.info().sizeOf(type);
    return true;
}

bool Evaluation::convertTo(const Value &value, const Type &type, Value &out) {
    Value source = value;
    if (!isKind(source.type, TypeKind::Struct) && (!rvalue(source) || !decay(source))) return false;
    if (source.unavailable) return fail("value is not available");
    out = Value{};
    out.type = type;
    if (isKind(type, TypeKind::Void)) return true;
    Arith to;
    if (arithmeticOf(type, to)) {
        if (isKind(type, TypeKind::BitField) && to.bits == 1) to.isBool = true; // (bit)x: C's _Bool
        Scalar s, r;
        if (isPointerType(source.type)) {
            Arith pointerBits;
            pointerBits.isUnsigned = true;
            pointerBits.bits = static_cast<uint8_t>(8 * pointerSize(source.type.head().kind));
            s = integer(pointerBits, pointerRaw(source));
        } else if (!scalar(source, s)) {
            return false;
        }
        std::string why;
        if (!convert(s, to, r, why)) {
            if (mode_ == Mode::Values) return fail(why);
            r = integer(to, 0);
        }
        out.type.size = std::max<uint32_t>(1, access_.info().sizeOf(type));
        out.bytes = encode(r, isKind(type, TypeKind::BitField) ? 1 : out.type.size);
        return true;
    }
    if (isPointerType(type)) {
        if (isPointerType(source.type)) {
            if (type.head().kind == TypeKind::GenericPointer && source.type.head().kind == TypeKind::GenericPointer) {
                out.bytes = source.bytes; // the tag as it is, known or not
                out.type.size = 3;
                return true;
            }
            Space space = Space::Xdata;
            uint32_t address = 0;
            std::string why;
            if (!pointerTarget(source, space, address, why) && mode_ == Mode::Values) return fail(why);
            out = makePointer(type, space, address);
            return true;
        }
        Scalar s;
        if (!scalar(source, s)) return fail("cannot convert a " + describe(source.type) + " to a pointer");
        if (s.type.isFloat) return fail("cannot convert a float to a pointer");
        const uint64_t raw = s.type.isUnsigned ? s.raw : static_cast<uint64_t>(s.asSigned());
        out.type.size = pointerSize(type.head().kind);
        for (uint32_t i = 0; i < out.type.size; ++i) out.bytes.push_back(static_cast<uint8_t>(raw >> (8 * i)));
        return true;
    }
    if (isKind(type, TypeKind::Struct) && isKind(source.type, TypeKind::Struct) && type.chain.size() == 1 &&
        source.type.head().structName == type.head().structName) {
        if (!rvalue(source)) return false;
        out.bytes = source.bytes;
        out.type.size = access_.info().sizeOf(type);
        return true;
    }
    if (isKind(type, TypeKind::Struct))
        return fail("cannot convert a " + describe(source.type) + " to " + typeName(type) +
                    ": cast a pointer instead, as in *(" + typeName(type) + " *)p");
    return fail("cannot convert to " + typeName(type));
}

bool Evaluation::assign(const Value &target, const Value &value, Value &written) {
    std::string why;
    if (!access_.writable(target, why)) return fail(why);
    if (isKind(target.type, TypeKind::Array)) return fail("cannot assign to a whole " + typeName(target.type));
    if (isKind(target.type, TypeKind::Function)) return fail("cannot assign to a function");
    std::vector<uint8_t> bytes;
    const bool bit = target.place.kind == Place::Kind::Bit || isKind(target.type, TypeKind::Sbit);
    const bool field = !bit && isKind(target.type, TypeKind::BitField);
    if (bit || field || target.type.empty()) {
        // A bit takes C's _Bool rule (any non-zero value is 1); a bit field keeps its low bits.
        Value source = value;
        Scalar s, r;
        if (!rvalue(source) || !decay(source)) return false;
        if (isPointerType(source.type)) return fail("cannot store a pointer in a bit");
        if (!scalar(source, s)) return false;
        Arith to;
        arithmeticOf(target.type, to);
        to.isBool = bit;
        if (!convert(s, to, r, why)) return fail(why);
        bytes = encode(r, field ? bitFieldBytes(target.type.head()).count : std::max<uint32_t>(1, target.type.size));
    } else {
        Value converted;
        if (!convertTo(value, target.type, converted)) return false;
        bytes = converted.bytes;
        if (isKind(target.type, TypeKind::Struct) && bytes.size() != target.type.size)
            return fail("the structure is too large to assign whole");
    }
    if (target.place.kind == Place::Kind::Registers) bytes.resize(target.place.registers.size(), 0);
    if (!access_.store(target, bytes, why)) return fail(why);
    written = target;
    written.bytes.clear();
    written.unavailable = false;
    return rvalue(written);
}

bool Evaluation::assignment(const Node &node, Value &out) {
    if (writes_ == Writes::Refused) return fail("an assignment changes the program: use set var");
    Value target, value;
    if (!evaluate(*node.children[0], target)) return false;
    if (mode_ == Mode::Types) return out = target, true; // its type, and nothing written
    if (!evaluate(*node.children[1], value)) return false;
    if (node.text != "=") {
        Value current = target;
        std::string why;
        if (!access_.writable(target, why)) return fail(why);
        if (!binary(node.text.substr(0, node.text.size() - 1), current, value, value)) return false;
    }
    return assign(target, value, out);
}

} // namespace t51::program::debug::cexpr
