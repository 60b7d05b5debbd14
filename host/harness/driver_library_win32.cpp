#include <windows.h>

#include "harness/driver_library.h"

namespace t51::host {
namespace {

class Win32DriverLibrary : public DriverLibrary {
public:
    Win32DriverLibrary(HMODULE module, const std::string &path) : module_(module) { path_ = path; }
    ~Win32DriverLibrary() override { FreeLibrary(module_); }

    void *symbol(const char *name) override {
        return reinterpret_cast<void *>(GetProcAddress(module_, name));
    }
    bool resolve(std::string &error) { return resolveExports(error); }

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
    if (!library->resolve(error)) return nullptr;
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

FileKind fileKind(const std::string &path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return FileKind::Missing;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FileKind::Directory;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return FileKind::Device;
    return FileKind::Regular;
}

} // namespace t51::host
