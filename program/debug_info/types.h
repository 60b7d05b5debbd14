// C types as SDCC's debug information spells them: a chain of declarators (array,
// function, pointer by memory space) ending in a base type (char, int, long, float,
// void, a structure, a bit field or sbit).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace t51::program::debug {

enum class TypeKind {
    // declarators
    Array,
    Function,
    GenericPointer, // three bytes: address, then the memory-space tag
    CodePointer,
    XdataPointer,
    PdataPointer,
    DataPointer,
    IdataPointer,
    // base types
    Char,
    Short,
    Int,
    Long,
    Float,
    Void,
    Struct,
    BitField, // a bit variable (__bit) or a bit field: start and width
    Sbit,
    Sfr, // an 8-bit special function register
};

struct TypeElement {
    TypeKind kind = TypeKind::Void;
    uint32_t count = 0;       // Array: the number of elements
    std::string structName;   // Struct
    uint8_t bitStart = 0;     // BitField
    uint8_t bitWidth = 1;     // BitField
};

struct Type {
    uint32_t size = 0; // bytes, as the record gives them for the whole chain
    std::vector<TypeElement> chain;
    bool isUnsigned = false;

    bool empty() const { return chain.empty(); }
    // The outermost element; a type SDCC did not record reads as void.
    const TypeElement &head() const;
    // The type one declarator further in (an array's element, what a pointer points to).
    Type inner() const;
};

bool isPointer(TypeKind kind);
bool isDeclarator(TypeKind kind);
// Bytes a pointer of this kind takes in memory.
uint32_t pointerSize(TypeKind kind);

// "({2}DF,SV:S)" without the parentheses: "{2}DF,SV:S". False with `error` set when the
// text is not a type chain.
bool parseTypeChain(const std::string &text, Type &type, std::string &error);

// The basic C types by name ("unsigned int", "char", "float", "long", "bit"): false when
// `name` names none.
bool basicType(const std::string &name, Type &type);

} // namespace t51::program::debug
