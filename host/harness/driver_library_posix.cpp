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

    template <typename F> bool resolve(F &out, const char *name, std::string &error) {
        void *symbol = dlsym(handle_, name);
        if (symbol == nullptr) {
            error = path_ + ": the driver has no export " + name;
            return false;
        }
        out = reinterpret_cast<F>(symbol);
        return true;
    }

    void resolveOptional(T51_SetDialogUser &out, const char *name) {
        out = reinterpret_cast<T51_SetDialogUser>(dlsym(handle_, name));
    }

    DriverExports &mutableExports() { return exports_; }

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
    DriverExports &e = library->mutableExports();
    if (!library->resolve(e.init, "AG_Init", error) || !library->resolve(e.memAcc, "AG_MemAcc", error) ||
        !library->resolve(e.memAtt, "AG_MemAtt", error) || !library->resolve(e.regAcc, "AG_RegAcc", error) ||
        !library->resolve(e.allReg, "AG_AllReg", error) || !library->resolve(e.bpInfo, "AG_BpInfo", error) ||
        !library->resolve(e.breakFunc, "AG_BreakFunc", error) || !library->resolve(e.goStep, "AG_GoStep", error) ||
        !library->resolve(e.serial, "AG_Serial", error) || !library->resolve(e.histFunc, "AG_HistFunc", error) ||
        !library->resolve(e.dllZi3Cap, "DllZi3Cap", error) || !library->resolve(e.enumRo351, "EnumRo351", error))
        return nullptr;
    library->resolveOptional(e.setDialogUser, "t51SetDialogUser");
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

} // namespace t51::host
