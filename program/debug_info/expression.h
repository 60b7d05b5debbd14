// C expressions over a program's debug information, as a debugger's print, ptype and set
// var read them. The pieces live in c_expr/: the lexer, the syntax tree and its parser
// (bounded in length and depth), the evaluator (values, or types only), C's arithmetic
// conversions on SDCC's sizes, and value formatting. Memory is reached through
// TargetAccess, so the evaluator knows nothing of the link to the target.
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
    // Of the variables SDCC gives register `name`, the one whose value it holds here;
    // empty when that is not known.
    virtual std::string registerOwner(const std::string &name) const {
        (void)name;
        return {};
    }
};

// Where a value lives.
struct Place {
    enum class Kind { None, Memory, Registers, Bit } kind = Kind::None;
    Space space = Space::None; // Memory
    uint32_t address = 0;      // Memory: the byte address; Bit: the bit address
    std::vector<std::string> registers;
    // Registers: another variable SDCC gave one of these registers as well; which of the
    // two they hold at a point is not known, so the value is shown marked and is not
    // written.
    std::string homeSharedWith;
    // Registers: the variable whose value they hold here is another one: unavailable.
    std::string heldBy;
};

struct Value {
    Type type;
    // Little-endian, as SDCC stores them. An aggregate over 4096 bytes holds only its
    // first part (at most 200 elements of an array); the rest is not read.
    std::vector<uint8_t> bytes;
    Place place; // None for a computed value
    // Held in a register this frame cannot know: shown as <unavailable>, never computed with.
    bool unavailable = false;
    bool registerHeld() const { return place.kind == Place::Kind::Registers; }
};

enum class Format { Natural, Hex };

class Evaluator {
public:
    Evaluator(const DebugInfo &info, TargetAccess &target, uint32_t pc) : info_(info), target_(target), pc_(pc) {}

    // False with `error` saying why: a name unknown, a name that is some other function's
    // local ("not in scope here"), a member that is not there, memory that cannot be read,
    // an expression too long or too deep. Assignments are refused (set var writes).
    bool evaluate(const std::string &text, Value &value, std::string &error);
    // The type of an expression, or of a type name ("struct reading", "unsigned long *"),
    // worked out without reading the target at all.
    bool typeOf(const std::string &text, Type &type, std::string &error);
    // "LVALUE = VALUE" or a compound assignment ("LVALUE += VALUE"): converts the value
    // to the left side's type as C does and writes it; `written` is read back. `target`,
    // when given, receives the left side's text.
    bool assign(const std::string &text, Value &written, std::string &error, std::string *target = nullptr);
    // Writes the value of `valueText` to a value found before (a member or an element).
    bool assignTo(const Value &target, const std::string &valueText, Value &written, std::string &error);
    // A structure's member and an array's (or pointer's) element, read: for a front end
    // that walks a value without writing expressions for it.
    bool member(const Value &whole, const std::string &name, Value &out, std::string &error);
    bool element(const Value &sequence, int64_t index, Value &out, std::string &error);
    // gdb's way: numbers, {members}, {elements}, (type *) pointers with their space.
    std::string format(const Value &value, Format format) const;
    // The value of a symbol in this frame (for info locals, bt).
    bool symbolValue(const Symbol &symbol, Value &value, std::string &error);

private:
    const DebugInfo &info_;
    TargetAccess &target_;
    uint32_t pc_;
};

} // namespace t51::program::debug
