/*
 * Loads the driver DLL, resolves its twelve entry points by name and sends calls through
 * probeCdeclCall, so that a call yields both its result and the change it left in the stack
 * pointer. load() has to come first: until then the function table holds nulls and call() answers
 * 0xFFFFFFFF without entering the driver. The module handle is also the image's base address, and
 * the header readers build their pointers from it.
 */
#include "driver_exports.h"

#include "cdecl_probe.h"
#include "report.h"

namespace host32 {

// The order must match the Export enum, whose values index this array, functions_ and the
// counters; a name moved here would send its calls to another export.
const std::array<const char *, kExportCount> kExportNames = {
    "AG_Init",   "AG_MemAcc", "AG_MemAtt", "AG_RegAcc",  "AG_AllReg", "AG_BpInfo",
    "AG_BreakFunc", "AG_GoStep", "AG_Serial", "AG_HistFunc", "DllZi3Cap", "EnumRo351",
};

std::string hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned>(value));
    return text;
}

bool DriverExports::load(const std::string &path) {
    module_ = LoadLibraryA(path.c_str());
    if (!check(module_ != nullptr, "LoadLibrary of the i686 tether51.dll in a 32-bit process",
               "error " + std::to_string(GetLastError())))
        return false;
    bool all = true;
    for (size_t i = 0; i < kExportCount; ++i) {
        functions_[i] = reinterpret_cast<const void *>(GetProcAddress(module_, kExportNames[i]));
        // A failed name does not end the loop, so one run reports all the names that are missing.
        all &= check(functions_[i] && insideImage(functions_[i]),
                     std::string("GetProcAddress \"") + kExportNames[i] + "\" resolves inside the DLL's image");
    }
    return all;
}

std::vector<std::string> DriverExports::exportedNames() const {
    std::vector<std::string> names;
    if (!module_) return names;
    const auto *base = reinterpret_cast<const uint8_t *>(module_);
    const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS32 *>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY &dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (dir.VirtualAddress == 0) return names;
    const auto *exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY *>(base + dir.VirtualAddress);
    // The table holds offsets from the image base, not pointers, so each entry needs base added
    // before it can be read as a string.
    const auto *nameRvas = reinterpret_cast<const uint32_t *>(base + exports->AddressOfNames);
    for (uint32_t i = 0; i < exports->NumberOfNames; ++i) names.emplace_back(reinterpret_cast<const char *>(base + nameRvas[i]));
    return names;
}

bool DriverExports::insideImage(const void *address) const {
    if (!module_ || !address) return false;
    const auto *base = reinterpret_cast<const uint8_t *>(module_);
    const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS32 *>(base + reinterpret_cast<const IMAGE_DOS_HEADER *>(base)->e_lfanew);
    const auto *p = static_cast<const uint8_t *>(address);
    return nt->OptionalHeader.Magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC && p >= base && p < base + nt->OptionalHeader.SizeOfImage;
}

uint32_t DriverExports::callFunction(const void *function, std::initializer_list<uint32_t> arguments, int32_t &stackChange) {
    const std::vector<uint32_t> words(arguments);
    return probeCdeclCall(function, words.data(), static_cast<uint32_t>(words.size()), &stackChange);
}

uint32_t DriverExports::call(Export which, std::initializer_list<uint32_t> arguments) {
    const size_t i = static_cast<size_t>(which);
    if (!functions_[i]) return 0xFFFFFFFFu;
    int32_t change = 0;
    const uint32_t result = callFunction(functions_[i], arguments, change);
    ++calls_[i];
    // A change of either sign counts. A callee that popped three arguments itself would show 12
    // here; lastChange_ goes back to 0 with the next balanced call, while faults_ keeps the count.
    if (change != 0) ++faults_[i];
    lastChange_[i] = change;
    return result;
}

} // namespace host32
