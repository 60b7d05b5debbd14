#include "program/debug_info/return_value.h"

namespace t51::program::debug {

namespace {
constexpr uint8_t kReturnRegisters[] = {0x82, 0x83, 0xF0, 0xE0}; // DPL, DPH, B, A
constexpr uint8_t kPsw = 0xD0;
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
        if (!target.read(Space::Sfr, kPsw, &psw, 1, error)) return false;
        value.bytes = {static_cast<uint8_t>(psw >> 7)};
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
