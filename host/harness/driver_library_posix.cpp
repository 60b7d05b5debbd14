#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "harness/driver_library.h"

namespace t51::host {
namespace {

class PosixDriverLibrary : public DriverLibrary {
public:
    explicit PosixDriverLibrary(void *handle, const std::string &path) : handle_(handle) { path_ = path; }
    ~PosixDriverLibrary() override { dlclose(handle_); }

    void *symbol(const char *name) override { return dlsym(handle_, name); }
    bool resolve(std::string &error) { return resolveExports(error); }

private:
    void *handle_;
};

} // namespace

std::unique_ptr<DriverLibrary> DriverLibrary::load(const std::string &path, std::string &error) {
    // RTLD_LOCAL keeps the driver's symbols out of the host's namespace.
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char *why = dlerror();
        error = "cannot load the driver " + path + ": " + (why ? why : "unknown error");
        return nullptr;
    }
    auto library = std::make_unique<PosixDriverLibrary>(handle, path);
    if (!library->resolve(error)) return nullptr;
    return library;
}

const char *driverFileName() { return "libtether51.so"; }

std::string executableDirectory() {
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return "./";
    std::string path(buffer, static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

bool fileExists(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

FileKind fileKind(const std::string &path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return FileKind::Missing;
    if (S_ISREG(st.st_mode)) return FileKind::Regular;
    if (S_ISDIR(st.st_mode)) return FileKind::Directory;
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return FileKind::Device;
    return FileKind::Other;
}

} // namespace t51::host
