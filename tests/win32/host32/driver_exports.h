// The driver as the 32-bit loader gives it: the module, its export table read from the
// loaded image, and every export called through the cdecl probe, which keeps a record of
// what each call did to the stack.
#pragma once

#include <windows.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace host32 {

enum class Export { Init, MemAcc, MemAtt, RegAcc, AllReg, BpInfo, BreakFunc, GoStep, Serial, HistFunc, Zi3Cap, EnumRo };
constexpr size_t kExportCount = 12;
extern const std::array<const char *, kExportCount> kExportNames;

class DriverExports {
public:
    // LoadLibrary and GetProcAddress of each name; each is a check.
    bool load(const std::string &path);
    // The names in the loaded image's export directory, as the loader reads them.
    std::vector<std::string> exportedNames() const;
    // Whether an address lies inside the loaded image.
    bool insideImage(const void *address) const;

    // Calls the export with 32-bit arguments the cdecl way.
    uint32_t call(Export which, std::initializer_list<uint32_t> arguments);
    // Calls any driver function (a hook from a table) the same way.
    static uint32_t callFunction(const void *function, std::initializer_list<uint32_t> arguments, int32_t &stackChange);

    // Calls per export, and how many left the stack other than they found it.
    uint32_t calls(Export which) const { return calls_[static_cast<size_t>(which)]; }
    uint32_t stackFaults(Export which) const { return faults_[static_cast<size_t>(which)]; }
    int32_t lastStackChange(Export which) const { return lastChange_[static_cast<size_t>(which)]; }

private:
    HMODULE module_ = nullptr;
    std::array<const void *, kExportCount> functions_{};
    std::array<std::atomic<uint32_t>, kExportCount> calls_{};
    std::array<std::atomic<uint32_t>, kExportCount> faults_{};
    std::array<std::atomic<int32_t>, kExportCount> lastChange_{};
};

// A pointer as a 32-bit argument.
inline uint32_t arg(const void *p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

} // namespace host32
