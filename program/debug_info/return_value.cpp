#include "program/debug_info/return_value.h"

#include "program/mcs51/sfr.h"

namespace t51::program::debug {

namespace {
namespace sfr = mcs51::sfr;
// Where SDCC returns a value, least significant byte first; a bit comes back in the carry.
constexpr uint8_t kReturnRegisters[] = {sfr::kDpl, sfr::kDph, sfr::kB, sfr::kAcc};
} // namespace

bool returnedValue(const DebugInfo &info, const Function &function, TargetAccess &target, Value &value,
                   std::string &error) {
    error.clear();
    if (function.type.empty() || function.type.head().kind != TypeKind::Function) {
        error = "the debug information gives no return type for " + function.name;
        return false;
    }
    value = Value{};
    value.type = function.type.inner();
    if (value.type.empty() || value.type.head().kind == TypeKind::Void) return false;
    const TypeKind kind = value.type.head().kind;
    if (kind == TypeKind::BitField || kind == TypeKind::Sbit) {
        uint8_t psw = 0;
        if (!target.read(Space::Sfr, sfr::kPsw, &psw, 1, error)) return false;
        value.bytes = {static_cast<uint8_t>(psw >> sfr::kPswCarryBit & 1)};
        return true;
    }
    const uint32_t size = info.sizeOf(value.type);
    if (size == 0 || size > sizeof kReturnRegisters || kind == TypeKind::Struct || kind == TypeKind::Array) {
        error = "SDCC does not return a " + typeName(value.type) + " in registers";
        return false;
    }
    value.type.size = size;
    value.bytes.resize(size);
    for (uint32_t i = 0; i < size; ++i)
        if (!target.read(Space::Sfr, kReturnRegisters[i], &value.bytes[i], 1, error)) return false;
    return true;
}

} // namespace t51::program::debug
