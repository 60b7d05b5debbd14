// C expressions over a program's debug information, as a debugger's print and set var
// read them: names in scope, members, elements, pointer dereference (generic pointers by
// their memory-space tag, space-specific pointers), the address-of operator, casts to the
// basic types, + - * / on numbers, and assignment. Memory is reached through TargetAccess,
// so the evaluator knows nothing of the link to the target.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "program/debug_info/debug_info.h"

namespace t51::program::debug {

class TargetAccess {
public:
    virtual ~TargetAccess() = default;
    // Space is Code, Xdata, Pdata, Data (direct, SFRs above 0x7F), Idata or Sfr.
    virtual bool read(Space space, uint32_t address, uint8_t *bytes, uint32_t count, std::string &error) = 0;
    virtual bool write(Space space, uint32_t address, const uint8_t *bytes, uint32_t count, std::string &error) = 0;
    // "r0" to "r7" of the active bank.
    virtual bool readRegister(const std::string &name, uint8_t &value, std::string &error) = 0;
    virtual bool writeRegister(const std::string &name, uint8_t value, std::string &error) = 0;
    // The frame pointer of the running reentrant function (SDCC's _bp).
    virtual bool framePointer(uint8_t &value, std::string &error) = 0;
    // False where this frame cannot know what a register held (a caller's register that
    // the callee may have changed and nobody saved): its value is shown as unavailable and
    // cannot be written, never as the number the register holds now.
    virtual bool registerKnown(const std::string &name) const {
        (void)name;
        return true;
    }
};

// Where a value lives.
struct Place {
    enum class Kind { None, Memory, Registers, Bit } kind = Kind::None;
    Space space = Space::None; // Memory
    uint32_t address = 0;      // Memory: the byte address; Bit: the bit address
    std::vector<std::string> registers;
};

struct Value {
    Type type;
    std::vector<uint8_t> bytes; // little-endian, as SDCC stores them
    Place place;                // None for a computed value
    bool registerHeld() const { return place.kind == Place::Kind::Registers; }
};

enum class Format { Natural, Hex };

class Evaluator {
public:
    Evaluator(const DebugInfo &info, TargetAccess &target, uint32_t pc) : info_(info), target_(target), pc_(pc) {}

    // False with `error` saying why: a name unknown, a name that is some other function's
    // local ("not in scope here"), a member that is not there, memory that cannot be read.
    bool evaluate(const std::string &text, Value &value, std::string &error);
    // "LVALUE = VALUE": converts the value to the left side's type and writes it.
    bool assign(const std::string &text, Value &written, std::string &error);
    // gdb's way: numbers, {members}, {elements}, (type *) pointers with their space.
    std::string format(const Value &value, Format format) const;
    // The value of a symbol in this frame (for info locals, bt).
    bool symbolValue(const Symbol &symbol, Value &value, std::string &error);

private:
    struct Parser;
    bool load(Value &value, std::string &error);
    bool store(const Value &target, const std::vector<uint8_t> &bytes, std::string &error);

    const DebugInfo &info_;
    TargetAccess &target_;
    uint32_t pc_;
};

// Bytes for a number in a type: the integer truncated to the type's size, or an IEEE
// single for float.
std::vector<uint8_t> encodeNumber(const Type &type, double number, bool isFloat, uint32_t size);

} // namespace t51::program::debug
