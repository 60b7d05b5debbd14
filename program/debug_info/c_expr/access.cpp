/*
 * Finds where a symbol lives in the current frame and moves bytes between that place and the
 * target. symbolValue settles type and place but leaves the variable's contents unread; load
 * fetches them when they are needed, and decodeValue turns them into a number. Empty bytes beside
 * a real place mean "not loaded yet", a convention these steps share. store asks writable before
 * it touches the target, and for anything narrower than a byte it reads the surrounding bytes,
 * merges and writes them back.
 */
#include "program/debug_info/c_expr/access.h"

#include <algorithm>

#include "program/mcs51/sfr.h"

namespace t51::program::debug::cexpr {
namespace {

// The byte a bit address lives in: data RAM or an SFR.
void bitByte(uint32_t bit, Space &space, uint32_t &address) {
    // The 8051 keeps bits below 0x80 in data RAM from byte 0x20 up, so bit 0x0B is bit 3 of byte
    // 0x21; the rest belong to SFRs.
    space = mcs51::sfr::isSfrBit(bit) ? Space::Sfr : Space::Data;
    address = mcs51::sfr::byteOfBit(bit);
}

bool isBitField(const Type &type) { return !type.empty() && type.head().kind == TypeKind::BitField; }

} // namespace

// A bit place decides before the declared type does: just the lowest bit of the first byte counts,
// and a value without bytes reads as 0.
Scalar decodeValue(const Value &value) {
    if (value.place.kind == Place::Kind::Bit) {
        Arith bit;
        bit.bits = 1, bit.isUnsigned = true, bit.isBool = true;
        return integer(bit, value.bytes.empty() ? 0 : value.bytes[0] & 1u);
    }
    return decode(value.type, value.bytes);
}

// A register SDCC gives `symbol` and others: whose value it holds here, when the frame
// can tell; marked as shared when it cannot.
void Access::sharedHome(const Symbol &symbol, const Symbol &other, Place &place) const {
    bool mine = true;
    // One register known to hold another variable settles the matter for the whole symbol, so
    // heldBy is set at once. A register whose owner is unknown counts against the symbol only if
    // another symbol shares that very register; if the target names this symbol as owner, the
    // sharing does no harm.
    for (const std::string &r : symbol.registers) {
        const std::string owner = target_.registerOwner(r);
        if (!owner.empty() && owner != symbol.name) {
            place.heldBy = owner;
            return;
        }
        const Symbol *sharing = info_.sharesHomeWith(symbol, r);
        if (owner.empty() && sharing != nullptr) mine = false;
    }
    if (!mine) place.homeSharedWith = other.name;
}

bool Access::symbolValue(const Symbol &symbol, Value &value, Mode mode, std::string &error) {
    value = Value{};
    value.type = symbol.type;
    if (!symbol.type.empty()) value.type.size = info_.sizeOf(symbol.type);
    switch (symbol.space) {
    case Space::Register:
        if (symbol.registers.empty()) return error = "'" + symbol.name + "' is optimised out: SDCC gave it no registers", false;
        value.place.kind = Place::Kind::Registers;
        value.place.registers = symbol.registers;
        if (const Symbol *other = info_.sharesHomeWith(symbol)) sharedHome(symbol, *other, value.place);
        return true;
    case Space::Stack: {
        uint8_t bp = 0;
        // Working out a type must not depend on the target, so in Types mode bp stays 0 and the
        // address below is only a placeholder.
        if (mode == Mode::Values && !target_.framePointer(bp, error)) return false;
        value.place.kind = Place::Kind::Memory;
        value.place.space = Space::Idata;
        // The sum is cut to eight bits because internal RAM has 256 addresses: bp 0x30 with offset
        // 4 gives 0x34.
        value.place.address = static_cast<uint8_t>(bp + symbol.stackOffset);
        return true;
    }
    case Space::None:
    case Space::ExternalStack: return error = "'" + symbol.name + "' has no place SDCC recorded", false;
    default: break;
    }
    // Register and stack symbols have returned by now; the remaining spaces need a recorded
    // address.
    if (!symbol.address)
        return error = "'" + symbol.name + "' has no address in the debug information (optimised out, or SDCC wrote none)", false;
    // The address here is a bit address, not a byte address. load and store split it into a byte
    // and a bit position through bitByte.
    if (symbol.space == Space::Bit || (!symbol.type.empty() && symbol.type.head().kind == TypeKind::Sbit)) {
        value.place.kind = Place::Kind::Bit;
        value.place.address = *symbol.address;
        return true;
    }
    value.place.kind = Place::Kind::Memory;
    value.place.space = symbol.space;
    value.place.address = *symbol.address;
    // The address itself is the value, low byte first: 0x1234 becomes 34 12. With bytes already
    // present, load returns at once and never reads the code stored there.
    if (!symbol.type.empty() && symbol.type.head().kind == TypeKind::Function) {
        // A function designator: its entry address.
        value.bytes = {static_cast<uint8_t>(*symbol.address), static_cast<uint8_t>(*symbol.address >> 8)};
        value.place = Place{};
    }
    return true;
}

bool Access::load(Value &value, std::string &error) {
    if (!value.bytes.empty() || value.place.kind == Place::Kind::None) return true;
    const uint32_t size = value.type.empty() ? std::max<uint32_t>(1, value.type.size) : std::max<uint32_t>(1, value.type.size);
    switch (value.place.kind) {
    case Place::Kind::Registers: {
        // One register that is unknown, or held by another variable, makes the whole value
        // unavailable. That is no error, so the result is true, with zero bytes only to keep the
        // width; callers must look at the flag before using them. A home that is merely shared
        // (homeSharedWith) is still read, and only writing it is refused.
        for (const std::string &r : value.place.registers)
            if (!target_.registerKnown(r) || !value.place.heldBy.empty()) {
                value.unavailable = true;
                value.bytes.assign(value.place.registers.size(), 0);
                return true;
            }
        std::vector<uint8_t> bytes(value.place.registers.size());
        for (size_t i = 0; i < bytes.size(); ++i)
            if (!target_.readRegister(value.place.registers[i], bytes[i], error)) return false;
        value.bytes = std::move(bytes);
        return true;
    }
    case Place::Kind::Bit: {
        Space space;
        uint32_t address;
        bitByte(value.place.address, space, address);
        uint8_t byte = 0;
        if (!target_.read(space, address, &byte, 1, error)) return false;
        value.bytes = {static_cast<uint8_t>((byte >> mcs51::sfr::bitInByte(value.place.address)) & 1)};
        return true;
    }
    case Place::Kind::Memory: {
        uint32_t from = value.place.address, count = size;
        // A bit field occupies only some bytes of its storage, so the read is narrowed to those
        // that bitFieldBytes names.
        if (isBitField(value.type)) {
            const BitFieldBytes field = bitFieldBytes(value.type.head());
            from += field.offset, count = field.count;
        }
        if (!value.type.empty() && (value.type.head().kind == TypeKind::Array || value.type.head().kind == TypeKind::Struct)) {
            // Large aggregates are read in part: what a person can read of them.
            count = std::min(count, kMaxBytesRead);
            if (value.type.head().kind == TypeKind::Array) {
                const uint32_t element = info_.sizeOf(value.type.inner());
                if (element > 0) {
                    // The product is taken in 64 bits so that a large element cannot wrap it. The
                    // count is then cut to whole elements: with 30-byte elements, 200 would need
                    // 6000 bytes, the cap leaves 4096, and rounding down gives 4080, or 136
                    // elements. An element larger than the cap stays cut short.
                    count = std::min<uint64_t>(count, static_cast<uint64_t>(kMaxElementsShown) * element);
                    if (count >= element) count -= count % element;
                }
            }
        }
        std::vector<uint8_t> bytes(count);
        if (!target_.read(value.place.space, from, bytes.data(), count, error)) return false;
        value.bytes = std::move(bytes);
        return true;
    }
    case Place::Kind::None: break;
    }
    return true;
}

bool Access::writable(const Value &target, std::string &error) const {
    switch (target.place.kind) {
    case Place::Kind::None: return error = "the left side is not a variable", false;
    case Place::Kind::Registers:
        // A value spread over several registers is refused if even one of them is unknown, before
        // any is written.
        for (const std::string &r : target.place.registers)
            if (!target_.registerKnown(r))
                return error = "cannot write it: this frame cannot know what " + r + " held (a caller's register)", false;
        if (!target.place.heldBy.empty())
            return error = "cannot write it: its register holds " + target.place.heldBy + " here", false;
        // Writing it could change the other variable.
        if (!target.place.homeSharedWith.empty())
            return error = "cannot write it: SDCC gives " + target.place.homeSharedWith +
                           " the same register, and its information does not say which of them it holds here",
                   false;
        return true;
    case Place::Kind::Memory:
        if (target.place.space == Space::Code) return error = "code memory is written by load, not by set var", false;
        return true;
    case Place::Kind::Bit: return true;
    }
    return true;
}

bool Access::store(const Value &target, const std::vector<uint8_t> &bytes, std::string &error) {
    if (!writable(target, error)) return false;
    switch (target.place.kind) {
    case Place::Kind::Registers:
        // Registers and bytes pair up by index, and the shorter list ends the loop; a caller that
        // wants every register written must supply a byte for each.
        for (size_t i = 0; i < target.place.registers.size() && i < bytes.size(); ++i)
            if (!target_.writeRegister(target.place.registers[i], bytes[i], error)) return false;
        return true;
    case Place::Kind::Bit: {
        Space space;
        uint32_t address;
        bitByte(target.place.address, space, address);
        uint8_t byte = 0;
        if (!target_.read(space, address, &byte, 1, error)) return false;
        const uint32_t bit = mcs51::sfr::bitInByte(target.place.address);
        // The bit is cleared first and then set from the new value, leaving the other seven alone:
        // writing 1 to bit 3 of 0xF0 gives 0xF8.
        byte = static_cast<uint8_t>((byte & ~(1u << bit)) | ((bytes.empty() ? 0u : bytes[0] & 1u) << bit));
        return target_.write(space, address, &byte, 1, error);
    }
    case Place::Kind::Memory: {
        if (isBitField(target.type)) {
            // Read, merge the field's bits, write back: the neighbours stay as they are.
            const TypeElement &f = target.type.head();
            const BitFieldBytes field = bitFieldBytes(f);
            std::vector<uint8_t> old(field.count);
            const uint32_t address = target.place.address + field.offset;
            if (!target_.read(target.place.space, address, old.data(), field.count, error)) return false;
            uint64_t word = 0, value = 0;
            for (uint32_t i = 0; i < field.count; ++i) word |= static_cast<uint64_t>(old[i]) << (8 * i);
            for (size_t i = 0; i < bytes.size() && i < 8; ++i) value |= static_cast<uint64_t>(bytes[i]) << (8 * i);
            // The mask covers the field at its position within the first byte read. For bitStart 3
            // and width 2 it is 3 << 3, or 0x18; storing 2 over an old byte 0xFF gives 0xE7 |
            // 0x10, or 0xF7. Width 64 is handled apart because shifting a 64-bit number by 64 is
            // undefined.
            const uint64_t mask = ((f.bitWidth >= 64 ? ~0ull : (1ull << f.bitWidth) - 1)) << (f.bitStart % 8);
            word = (word & ~mask) | ((value << (f.bitStart % 8)) & mask);
            for (uint32_t i = 0; i < field.count; ++i) old[i] = static_cast<uint8_t>(word >> (8 * i));
            return target_.write(target.place.space, address, old.data(), field.count, error);
        }
        // The number of bytes passed in decides how much memory changes, so the caller must
        // already have sized them to the target's type.
        return target_.write(target.place.space, target.place.address, bytes.data(), static_cast<uint32_t>(bytes.size()), error);
    }
    case Place::Kind::None: break;
    }
    return error = "the left side is not a variable", false;
}

} // namespace t51::program::debug::cexpr
