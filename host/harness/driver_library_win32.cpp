#include <windows.h>

#include "harness/driver_library.h"

namespace t51::host {
namespace {

class Win32DriverLibrary : public DriverLibrary {
public:
    Win32DriverLibrary(HMODULE module, const std::string &path) : module_(module) { path_ = path; }
    ~Win32DriverLibrary() override { FreeLibrary(module_); }

    template <typename F> bool resolve(F &out, const char *name, std::string &error) {
        FARPROC symbol = GetProcAddress(module_, name);
        if (symbol == nullptr) {
            error = path_ + ": the driver has no export " + name;
            return false;
        }
        out = reinterpret_cast<F>(reinterpret_cast<void *>(symbol));
        return true;
    }

    DriverExports &mutableExports() { return exports_; }

private:
    HMODULE module_;
};

} // namespace

std::unique_ptr<DriverLibrary> DriverLibrary::load(const std::string &path, std::string &error) {
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr) {
        error = "cannot load the driver " + path + " (Windows error " + std::to_string(GetLastError()) + ")";
        return nullptr;
    }
    auto library = std::make_unique<Win32DriverLibrary>(module, path);
    DriverExports &e = library->mutableExports();
    if (!library->resolve(e.init, "AG_Init", error) || !library->resolve(e.memAcc, "AG_MemAcc", error) ||
        !library->resolve(e.memAtt, "AG_MemAtt", error) || !library->resolve(e.regAcc, "AG_RegAcc", error) ||
        !library->resolve(e.allReg, "AG_AllReg", error) || !library->resolve(e.bpInfo, "AG_BpInfo", error) ||
        !library->resolve(e.breakFunc, "AG_BreakFunc", error) || !library->resolve(e.goStep, "AG_GoStep", error) ||
        !library->resolve(e.serial, "AG_Serial", error) || !library->resolve(e.histFunc, "AG_HistFunc", error) ||
        !library->resolve(e.dllZi3Cap, "DllZi3Cap", error) || !library->resolve(e.enumRo351, "EnumRo351", error))
        return nullptr;
    // Windows hosts answer the driver's dialogs with real windows: no dialog user.
    return library;
}

const char *driverFileName() { return "tether51.dll"; }

std::string executableDirectory() {
    char buffer[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return ".\\";
    std::string path(buffer, n);
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? ".\\" : path.substr(0, slash + 1);
}

bool fileExists(const std::string &path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace t51::host
