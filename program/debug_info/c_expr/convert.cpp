#include "program/debug_info/c_expr/convert.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "program/debug_info/debug_info.h"

namespace t51::program::debug::cexpr {
namespace {

uint64_t mask(uint8_t bits) { return bits >= 64 ? ~0ull : (1ull << bits) - 1; }

uint64_t little(const std::vector<uint8_t> &bytes, size_t from, size_t count) {
    uint64_t v = 0;
    for (size_t i = 0; i < count && from + i < bytes.size() && i < 8; ++i) v |= static_cast<uint64_t>(bytes[from + i]) << (8 * i);
    return v;
}

float toFloat(double d) { return static_cast<float>(d); }

} // namespace

int64_t Scalar::asSigned() const {
    if (type.isUnsigned || type.bits >= 64) return static_cast<int64_t>(raw);
    const uint64_t sign = 1ull << (type.bits - 1);
    return static_cast<int64_t>((raw ^ sign) - sign);
}

std::string Scalar::text() const {
    if (type.isFloat) {
        char out[32];
        std::snprintf(out, sizeof out, "%.9g", real);
        return out;
    }
    return type.isUnsigned ? std::to_string(raw) : std::to_string(asSigned());
}

bool arithmeticOf(const Type &type, Arith &arith) {
    arith = Arith{};
    if (type.empty()) {
        arith.isUnsigned = true;
        arith.bits = static_cast<uint8_t>(type.size >= 2 && type.size <= 4 ? 8 * type.size : 8);
        return true;
    }
    const TypeElement &head = type.head();
    arith.isUnsigned = type.isUnsigned;
    switch (head.kind) {
    case TypeKind::Char: arith.bits = 8; return true;
    case TypeKind::Short:
    case TypeKind::Int: arith.bits = 16; return true;
    case TypeKind::Long: arith.bits = 32; return true;
    case TypeKind::Float: arith.isFloat = true, arith.isUnsigned = false, arith.bits = 32; return true;
    case TypeKind::Sfr: arith.bits = 8, arith.isUnsigned = true; return true;
    case TypeKind::Sbit: arith.bits = 1, arith.isUnsigned = true, arith.isBool = true; return true;
    case TypeKind::BitField:
        arith.bits = head.bitWidth == 0 ? 1 : head.bitWidth > 32 ? 32 : head.bitWidth;
        if (arith.bits == 1) arith.isUnsigned = true;
        return true;
    default: return false;
    }
}

bool isIntegerType(const Type &type) {
    Arith a;
    return arithmeticOf(type, a) && !a.isFloat;
}

BitFieldBytes bitFieldBytes(const TypeElement &field) {
    return {static_cast<uint32_t>(field.bitStart / 8), static_cast<uint32_t>((field.bitStart % 8 + field.bitWidth + 7) / 8)};
}

Scalar decode(const Type &type, const std::vector<uint8_t> &bytes) {
    Arith arith;
    arithmeticOf(type, arith);
    if (arith.isFloat) {
        const uint32_t bits = static_cast<uint32_t>(little(bytes, 0, 4));
        float f = 0;
        std::memcpy(&f, &bits, 4);
        return floating(f);
    }
    uint64_t raw = little(bytes, 0, bytes.size());
    if (!type.empty() && type.head().kind == TypeKind::BitField) raw >>= type.head().bitStart % 8;
    return integer(arith, raw);
}

Scalar integer(Arith type, uint64_t value) {
    Scalar s;
    s.type = type;
    s.raw = value & mask(type.bits);
    return s;
}

Scalar floating(double value) {
    Scalar s;
    s.type.isFloat = true;
    s.type.bits = 32;
    s.real = toFloat(value);
    return s;
}

Arith promoted(Arith type) {
    if (type.isFloat) return type;
    Arith out;
    if (type.bits < 16 || (type.bits == 16 && !type.isUnsigned)) return out; // int holds them all
    if (type.bits == 16) return out.isUnsigned = true, out;
    out.bits = 32;
    out.isUnsigned = type.bits == 32 && type.isUnsigned;
    return out;
}

Arith usualConversions(Arith a, Arith b) {
    if (a.isFloat) return a;
    if (b.isFloat) return b;
    a = promoted(a), b = promoted(b);
    if (a.isUnsigned == b.isUnsigned) return a.bits >= b.bits ? a : b;
    const Arith &u = a.isUnsigned ? a : b, &s = a.isUnsigned ? b : a;
    if (u.bits >= s.bits) return u;
    return s; // the wider signed type holds every value of the narrower unsigned one
}

bool convert(const Scalar &value, Arith to, Scalar &out, std::string &error) {
    if (to.isBool) return out = integer(to, value.isZero() ? 0 : 1), true;
    if (to.isFloat) {
        if (value.type.isFloat) return out = floating(value.real), true;
        return out = floating(value.type.isUnsigned ? static_cast<double>(value.raw) : static_cast<double>(value.asSigned())), true;
    }
    if (!value.type.isFloat) {
        // Wider to narrower keeps the low bits; narrower to wider extends by the source's sign.
        const uint64_t widened = value.type.isUnsigned ? value.raw : static_cast<uint64_t>(value.asSigned());
        return out = integer(to, widened), true;
    }
    const double t = std::trunc(value.real);
    const double low = to.isUnsigned ? 0.0 : -std::ldexp(1.0, to.bits - 1);
    const double high = to.isUnsigned ? std::ldexp(1.0, to.bits) - 1 : std::ldexp(1.0, to.bits - 1) - 1;
    if (std::isnan(t) || t < low || t > high)
        return error = "the value " + value.text() + " does not fit in " + arithName(to), false;
    return out = integer(to, static_cast<uint64_t>(static_cast<int64_t>(t))), true;
}

Type cType(Arith arith) {
    Type t;
    t.isUnsigned = arith.isUnsigned && !arith.isFloat;
    TypeKind kind = TypeKind::Int;
    if (arith.isFloat) kind = TypeKind::Float, t.size = 4;
    else if (arith.bits <= 8) kind = TypeKind::Char, t.size = 1;
    else if (arith.bits <= 16) kind = TypeKind::Int, t.size = 2;
    else kind = TypeKind::Long, t.size = 4;
    t.chain.push_back(TypeElement{kind, 0, {}, 0, 1});
    return t;
}

std::string arithName(Arith arith) {
    if (arith.isBool) return "bit";
    return typeName(cType(arith));
}

std::vector<uint8_t> encode(const Scalar &value, uint32_t size) {
    std::vector<uint8_t> bytes(size, 0);
    uint64_t raw = value.raw;
    if (value.type.isFloat) {
        const float f = static_cast<float>(value.real);
        uint32_t bits = 0;
        std::memcpy(&bits, &f, 4);
        raw = bits;
    }
    for (uint32_t i = 0; i < size && i < 8; ++i) bytes[i] = static_cast<uint8_t>(raw >> (8 * i));
    return bytes;
}

} // namespace t51::program::debug::cexpr
