#include "program/debug_info/c_expr/pointers.h"

#include <cstdio>

#include "program/mcs51/sfr.h"

namespace t51::program::debug::cexpr {
namespace {

// SDCC's generic pointer tags (the third byte).
constexpr uint8_t kTagXdata = 0x00, kTagData = 0x40, kTagPdata = 0x60, kTagCode = 0x80;

uint8_t tagOf(Space space) {
    switch (space) {
    case Space::Code: return kTagCode;
    case Space::Xdata: return kTagXdata;
    case Space::Pdata: return kTagPdata;
    default: return kTagData;
    }
}

uint32_t addressBytes(TypeKind kind) { return kind == TypeKind::GenericPointer ? 2 : pointerSize(kind); }

} // namespace

uint64_t pointerRaw(const Value &pointer) {
    uint64_t v = 0;
    const uint32_t size = pointerSize(pointer.type.head().kind);
    for (uint32_t i = 0; i < size && i < pointer.bytes.size(); ++i) v |= static_cast<uint64_t>(pointer.bytes[i]) << (8 * i);
    return v;
}

bool pointerTarget(const Value &pointer, Space &space, uint32_t &address, std::string &error) {
    const TypeKind kind = pointer.type.head().kind;
    const uint64_t raw = pointerRaw(pointer);
    address = static_cast<uint32_t>(raw & (addressBytes(kind) == 2 ? 0xFFFF : 0xFF));
    switch (kind) {
    case TypeKind::GenericPointer:
        switch (static_cast<uint8_t>(raw >> 16)) {
        case kTagXdata: space = Space::Xdata; return true;
        case kTagData: space = mcs51::sfr::isUpperRam(address) ? Space::Idata : Space::Data; return true;
        case kTagPdata: space = Space::Pdata; return true;
        case kTagCode: space = Space::Code; return true;
        default: {
            char text[64];
            std::snprintf(text, sizeof text, "a generic pointer with an unknown memory tag 0x%X", static_cast<unsigned>(raw >> 16));
            return error = text, false;
        }
        }
    case TypeKind::CodePointer: space = Space::Code; return true;
    case TypeKind::XdataPointer: space = Space::Xdata; return true;
    case TypeKind::PdataPointer: space = Space::Pdata; return true;
    case TypeKind::DataPointer: space = mcs51::sfr::isUpperRam(address) ? Space::Idata : Space::Data; return true;
    case TypeKind::IdataPointer: space = Space::Idata; return true;
    default: return error = "not a pointer", false;
    }
}

Value makePointer(const Type &type, Space space, uint32_t address) {
    Value v;
    v.type = type;
    const TypeKind kind = type.head().kind;
    v.type.size = pointerSize(kind);
    v.bytes.push_back(static_cast<uint8_t>(address));
    if (addressBytes(kind) == 2) v.bytes.push_back(static_cast<uint8_t>(address >> 8));
    if (kind == TypeKind::GenericPointer) v.bytes.push_back(tagOf(space));
    return v;
}

bool addressOf(const Value &target, Value &pointer, std::string &error) {
    if (target.place.kind == Place::Kind::Registers) return error = "it has no address: SDCC keeps it in registers", false;
    if (target.place.kind == Place::Kind::Bit) return error = "a bit has no byte address", false;
    if (target.place.kind != Place::Kind::Memory) return error = "only a variable has an address", false;
    if (target.place.space == Space::Sfr) return error = "an SFR has no address a pointer can hold", false;
    if (!target.type.empty() && target.type.head().kind == TypeKind::BitField)
        return error = "a bit field has no byte address", false;
    Type type = target.type;
    type.chain.insert(type.chain.begin(), TypeElement{TypeKind::GenericPointer, 0, {}, 0, 1});
    if (target.type.empty()) type.chain.push_back(TypeElement{TypeKind::Char, 0, {}, 0, 1}), type.isUnsigned = true;
    pointer = makePointer(type, target.place.space, target.place.address);
    return true;
}

Value movePointer(const Value &pointer, int64_t delta) {
    Value out = pointer;
    out.place = Place{};
    const TypeKind kind = pointer.type.head().kind;
    const uint64_t mask = addressBytes(kind) == 2 ? 0xFFFF : 0xFF;
    const uint64_t raw = pointerRaw(pointer);
    const uint64_t moved = ((raw & mask) + static_cast<uint64_t>(delta)) & mask;
    out.bytes[0] = static_cast<uint8_t>(moved);
    if (addressBytes(kind) == 2 && out.bytes.size() > 1) out.bytes[1] = static_cast<uint8_t>(moved >> 8);
    return out;
}

} // namespace t51::program::debug::cexpr
