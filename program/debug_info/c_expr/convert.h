// C's arithmetic on the 8051's sizes: char 8 bits, short and int 16, long 32, float (and
// double) an IEEE single. Decoding a value's bytes, the integer promotions, the usual
// arithmetic conversions, and conversion to a type by C's rules: integers wrap modulo
// their width, a float that does not fit an integer type is an error rather than a guess.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "program/debug_info/types.h"

namespace t51::program::debug::cexpr {

struct Arith {
    bool isFloat = false;
    bool isUnsigned = false;
    uint8_t bits = 16; // integers: 1 to 32
    bool isBool = false; // __bit and sbit: any non-zero value converts to 1
};

struct Scalar {
    Arith type;
    uint64_t raw = 0; // integers: the value's bits, masked to the width
    double real = 0;  // floats, already rounded to single precision

    int64_t asSigned() const;
    uint64_t asUnsigned() const { return raw; }
    bool isZero() const { return type.isFloat ? real == 0 : raw == 0; }
    // The value as C would print it: "-5", "4294967295", "1.5".
    std::string text() const;
};

// True for the arithmetic types (integers of every width, bits, SFRs, floats) and a
// value without a recorded type (its byte, unsigned).
bool arithmeticOf(const Type &type, Arith &arith);
bool isIntegerType(const Type &type);

// The bytes of a bit field inside its structure: from the byte holding its first bit.
struct BitFieldBytes {
    uint32_t offset, count;
};
BitFieldBytes bitFieldBytes(const TypeElement &field);

// The value of bytes of an arithmetic type (little-endian, as SDCC stores them).
Scalar decode(const Type &type, const std::vector<uint8_t> &bytes);

Scalar integer(Arith type, uint64_t value);
Scalar floating(double value);

Arith promoted(Arith type);
Arith usualConversions(Arith a, Arith b);
// False with `error` when a float does not fit the integer type.
bool convert(const Scalar &value, Arith to, Scalar &out, std::string &error);

// The C type of an arithmetic type: unsigned char, int, long, float...
Type cType(Arith arith);
std::string arithName(Arith arith);
// The bytes of a scalar in `size` bytes.
std::vector<uint8_t> encode(const Scalar &value, uint32_t size);

} // namespace t51::program::debug::cexpr
