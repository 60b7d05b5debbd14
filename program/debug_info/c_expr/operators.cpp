// The binary operators: arithmetic after the usual conversions, shifts, comparisons,
// bitwise operators, and pointer arithmetic scaled by the size of what is pointed to.
#include "program/debug_info/c_expr/evaluate.h"

#include <algorithm>

#include "program/debug_info/c_expr/convert.h"
#include "program/debug_info/c_expr/evaluation_values.h"
#include "program/debug_info/c_expr/pointers.h"

namespace t51::program::debug::cexpr {
namespace {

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

// A comparison's result from the order of its operands (-1, 0, 1).
bool ordered(Operator op, int order) {
    switch (op) {
    case Operator::Equal: return order == 0;
    case Operator::NotEqual: return order != 0;
    case Operator::Less: return order < 0;
    case Operator::LessEqual: return order <= 0;
    case Operator::Greater: return order > 0;
    default: return order >= 0;
    }
}

} // namespace

bool Evaluation::binary(Operator op, Value left, Value right, Value &out) {
    using O = Operator;
    if (!rvalue(left) || !rvalue(right) || !decay(left) || !decay(right)) return false;
    if (left.unavailable || right.unavailable) return fail("value is not available");
    if (isPointerType(left.type) || isPointerType(right.type)) return pointerBinary(op, left, right, out);
    Scalar a, b;
    if (!scalar(left, a) || !scalar(right, b)) return false;
    const bool integerOnly = op == O::Remainder || op == O::ShiftLeft || op == O::ShiftRight || op == O::BitAnd ||
                             op == O::BitXor || op == O::BitOr;
    if (integerOnly && (a.type.isFloat || b.type.isFloat)) return fail(std::string(spelling(op)) + " needs integer operands");
    std::string why;
    if (op == O::ShiftLeft || op == O::ShiftRight) {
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
        if (op == O::ShiftLeft) x = integer(type, x.raw << n);
        else x = integer(type, type.isUnsigned ? x.raw >> n : static_cast<uint64_t>(x.asSigned() >> n));
        out = scalarValue(x);
        return true;
    }
    const Arith type = usualConversions(a.type, b.type);
    Scalar x, y;
    if (!convert(a, type, x, why) || !convert(b, type, y, why)) return fail(why);
    if (isComparison(op)) {
        int order = 0;
        if (type.isFloat) order = x.real < y.real ? -1 : x.real > y.real ? 1 : 0;
        else if (type.isUnsigned) order = x.raw < y.raw ? -1 : x.raw > y.raw ? 1 : 0;
        else order = x.asSigned() < y.asSigned() ? -1 : x.asSigned() > y.asSigned() ? 1 : 0;
        out = intValue(ordered(op, order) ? 1 : 0);
        return true;
    }
    if ((op == O::Divide || op == O::Remainder) && y.isZero()) {
        if (mode_ == Mode::Values) return fail("division by zero");
        return out = scalarValue(type.isFloat ? floating(0) : integer(type, 0)), true;
    }
    Scalar r;
    if (type.isFloat) {
        const double p = x.real, q = y.real;
        switch (op) {
        case O::Add: r = floating(p + q); break;
        case O::Subtract: r = floating(p - q); break;
        case O::Multiply: r = floating(p * q); break;
        case O::Divide: r = floating(p / q); break;
        default: return fail(std::string("unknown operator ") + spelling(op));
        }
    } else if (type.isUnsigned) {
        const uint64_t p = x.raw, q = y.raw;
        switch (op) {
        case O::Add: r = integer(type, p + q); break;
        case O::Subtract: r = integer(type, p - q); break;
        case O::Multiply: r = integer(type, p * q); break;
        case O::Divide: r = integer(type, p / q); break;
        case O::Remainder: r = integer(type, p % q); break;
        case O::BitAnd: r = integer(type, p & q); break;
        case O::BitXor: r = integer(type, p ^ q); break;
        case O::BitOr: r = integer(type, p | q); break;
        default: return fail(std::string("unknown operator ") + spelling(op));
        }
    } else {
        // At most 32 bits wide, so no 64-bit operation below overflows; the result wraps
        // to the type's width as the target's code would.
        const int64_t p = x.asSigned(), q = y.asSigned();
        switch (op) {
        case O::Add: r = integer(type, static_cast<uint64_t>(p + q)); break;
        case O::Subtract: r = integer(type, static_cast<uint64_t>(p - q)); break;
        case O::Multiply: r = integer(type, static_cast<uint64_t>(p * q)); break;
        case O::Divide: r = integer(type, static_cast<uint64_t>(p / q)); break;
        case O::Remainder: r = integer(type, static_cast<uint64_t>(p % q)); break;
        case O::BitAnd: r = integer(type, x.raw & y.raw); break;
        case O::BitXor: r = integer(type, x.raw ^ y.raw); break;
        case O::BitOr: r = integer(type, x.raw | y.raw); break;
        default: return fail(std::string("unknown operator ") + spelling(op));
        }
    }
    out = scalarValue(r);
    return true;
}

bool Evaluation::pointerBinary(Operator op, const Value &left, const Value &right, Value &out) {
    using O = Operator;
    const bool lp = isPointerType(left.type), rp = isPointerType(right.type);
    const DebugInfo &info = access_.info();
    auto offset = [&](const Value &number, int64_t &n) {
        Scalar s;
        if (!scalar(number, s)) return false;
        if (s.type.isFloat) return fail("a pointer moves by whole elements");
        n = s.type.isUnsigned ? static_cast<int64_t>(s.raw) : s.asSigned();
        return true;
    };
    if (op == O::Add || (op == O::Subtract && lp && !rp)) {
        if (lp && rp) return fail("cannot add two pointers");
        const Value &pointer = lp ? left : right;
        int64_t n = 0;
        if (!offset(lp ? right : left, n)) return false;
        const int64_t step = std::max<uint32_t>(1, info.sizeOf(pointer.type.inner()));
        out = movePointer(pointer, (op == O::Subtract ? -n : n) * step);
        return true;
    }
    if (op == O::Subtract) {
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
    if (!isComparison(op)) return fail(std::string("'") + spelling(op) + "' needs numbers, not a pointer");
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
    out = intValue(ordered(op, a < b ? -1 : a > b ? 1 : 0) ? 1 : 0);
    return true;
}

} // namespace t51::program::debug::cexpr
