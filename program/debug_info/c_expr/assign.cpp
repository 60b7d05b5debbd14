// Conversion to a type (casts and assignment) and the writes of set var.
#include "program/debug_info/c_expr/evaluate.h"

#include <algorithm>

#include "program/debug_info/c_expr/convert.h"
#include "program/debug_info/c_expr/evaluation_values.h"
#include "program/debug_info/c_expr/pointers.h"

namespace t51::program::debug::cexpr {

bool Evaluation::convertTo(const Value &value, const Type &type, Value &out) {
    Value source = value;
    // Structures skip this step because they can only be copied whole; their bytes are fetched in
    // the structure case below, once the types are known to match.
    if (!isKind(source.type, TypeKind::Struct) && (!rvalue(source) || !decay(source))) return false;
    // Access::load gives an unavailable value zero bytes, and going on would convert them as if
    // the variable really held 0.
    if (source.unavailable) return fail("value is not available");
    out = Value{};
    out.type = type;
    if (isKind(type, TypeKind::Void)) return true;
    Arith to;
    if (arithmeticOf(type, to)) {
        if (isKind(type, TypeKind::BitField) && to.bits == 1) to.isBool = true; // (bit)x: C's _Bool
        Scalar s, r;
        // A pointer converts as an unsigned integer of its own width, so a three-byte generic
        // pointer counts as 24 bits.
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
            // In Types mode the operands need not hold real values, so a failed conversion does
            // not matter there: a 0 stands in and the type is still reported.
            if (mode_ == Mode::Values) return fail(why);
            r = integer(to, 0);
        }
        out.type.size = std::max<uint32_t>(1, access_.info().sizeOf(type));
        out.bytes = encode(r, isKind(type, TypeKind::BitField) ? 1 : out.type.size);
        return true;
    }
    if (isPointerType(type)) {
        if (isPointerType(source.type)) {
            // Other pointer pairs are resolved to a space and address and then rebuilt for the new
            // type. Doing that here would fail on a tag that pointerTarget cannot resolve,
            // although a plain copy loses nothing.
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
        // Signed numbers are sign-extended before being cut into bytes, lowest first: -1 fills a
        // two-byte pointer with FF FF, and 0x1234 gives 34 12.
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

// Checks the place, converts the value to the target's bytes, stores them and reads the target
// again. Whole arrays and functions are refused before anything is converted.
bool Evaluation::assign(const Value &target, const Value &value, Value &written) {
    std::string why;
    if (!access_.writable(target, why)) return fail(why);
    if (isKind(target.type, TypeKind::Array)) return fail("cannot assign to a whole " + typeName(target.type));
    if (isKind(target.type, TypeKind::Function)) return fail("cannot assign to a function");
    std::vector<uint8_t> bytes;
    const bool bit = target.place.kind == Place::Kind::Bit || isKind(target.type, TypeKind::Sbit);
    const bool field = !bit && isKind(target.type, TypeKind::BitField);
    // These targets bypass convertTo, which treats any one-bit field as a bool. Storing 2 in a bit
    // gives 1, but in a one-bit field it must give 0, the low bit.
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
        // load stops at kMaxBytesRead, so a 5000-byte structure arrives as 4096 bytes. Storing
        // those would overwrite only its front part.
        if (isKind(target.type, TypeKind::Struct) && bytes.size() != target.type.size)
            return fail("the structure is too large to assign whole");
    }
    // The bytes are fitted to the register count, since store stops at the shorter list and would
    // leave the remaining registers with their old contents.
    if (target.place.kind == Place::Kind::Registers) bytes.resize(target.place.registers.size(), 0);
    if (!access_.store(target, bytes, why)) return fail(why);
    written = target;
    // load skips a value that already has bytes, so they are cleared to make rvalue fetch what the
    // target now holds. The result of the assignment is therefore the stored value, not the one
    // asked for.
    written.bytes.clear();
    written.unavailable = false;
    return rvalue(written);
}

bool Evaluation::assignment(const Node &node, Value &out) {
    // Refused before either side is evaluated, in Types mode as well.
    if (writes_ == Writes::Refused) return fail("an assignment changes the program: use set var");
    Value target, value;
    if (!evaluate(*node.children[0], target)) return false;
    if (mode_ == Mode::Types) return out = target, true; // its type, and nothing written
    if (!evaluate(*node.children[1], value)) return false;
    if (node.op != Operator::None) {
        // For a compound assignment such as x += 1, a copy supplies the left operand while target
        // remains the place to write. The left side is thus evaluated once, and a place that
        // cannot be written is reported before the operator is applied.
        Value current = target;
        std::string why;
        if (!access_.writable(target, why)) return fail(why);
        if (!binary(node.op, current, value, value)) return false;
    }
    return assign(target, value, out);
}

} // namespace t51::program::debug::cexpr
