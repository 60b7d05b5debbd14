#include "program/debug_info/c_expr/evaluate.h"

#include <algorithm>

#include "program/debug_info/c_expr/convert.h"
#include "program/debug_info/c_expr/evaluation_values.h"
#include "program/debug_info/c_expr/pointers.h"

namespace t51::program::debug::cexpr {

namespace {

// Direct addresses above 0x7F are SFRs, but a pointer into internal RAM (or an object that
// runs past 0x7F from below) is read with @Ri, which reaches the upper 128 bytes of RAM: a
// place of internal RAM that ends above 0x7F is indirect RAM as a whole.
void keepInRam(Place &place, uint32_t size) {
    if (place.kind == Place::Kind::Memory && place.space == Space::Data &&
        place.address + std::max<uint32_t>(size, 1) > 0x80)
        place.space = Space::Idata;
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
        if (node.op == Operator::LogicalAnd || node.op == Operator::LogicalOr) return logical(node, out);
        Value left, right;
        return evaluate(*node.children[0], left) && evaluate(*node.children[1], right) && binary(node.op, left, right, out);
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
    const Operator op = node.op;
    Value v;
    if (!evaluate(*node.children[0], v)) return false;
    if (op == Operator::AddressOf) {
        if (isKind(v.type, TypeKind::Function)) return decay(v) && (out = v, true);
        std::string why;
        if (!addressOf(v, out, why)) return fail(why);
        return true;
    }
    if (op == Operator::Dereference) return dereference(v, out);
    if (!rvalue(v) || !decay(v)) return false;
    bool isTrue = false;
    if (op == Operator::Not) return truth(v, isTrue) && (out = intValue(isTrue ? 0 : 1), true);
    if (isPointerType(v.type)) return fail(std::string("unary ") + spelling(op) + " needs a number, not a pointer");
    Scalar s, x;
    if (!scalar(v, s)) return false;
    if (op == Operator::Complement && s.type.isFloat) return fail("~ needs an integer operand");
    const Arith type = promoted(s.type);
    std::string why;
    if (!convert(s, type, x, why)) return fail(why);
    if (op == Operator::Negate) x = type.isFloat ? floating(-x.real) : integer(type, 0 - x.raw);
    else if (op == Operator::Complement) x = integer(type, ~x.raw);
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
    keepInRam(out.place, out.type.size);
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
        keepInRam(out.place, out.type.size);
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
        keepInRam(out.place, out.type.size);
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

bool Evaluation::logical(const Node &node, Value &out) {
    const bool isAnd = node.op == Operator::LogicalAnd;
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
    // A structure without a layout (one that contains itself) can still be named.
    if (base.kind == TypeKind::Struct && access_.info().declaredStructure(base.structName) == nullptr)
        return fail("no struct " + base.structName + " in the debug information");
    type.size = access_.info().sizeOf(type);
    return true;
}

} // namespace t51::program::debug::cexpr
