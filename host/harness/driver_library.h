// Loads the driver as a shared library and resolves its exports. The host calls the
// driver only through these pointers.
#pragma once

#include <memory>
#include <string>

#include "tether51/host.h"

namespace t51::host {

struct DriverExports {
    T51_AG_Init init = nullptr;
    T51_AG_MemAcc memAcc = nullptr;
    T51_AG_MemAtt memAtt = nullptr;
    T51_AG_RegAcc regAcc = nullptr;
    T51_AG_AllReg allReg = nullptr;
    T51_AG_BpInfo bpInfo = nullptr;
    T51_AG_BreakFunc breakFunc = nullptr;
    T51_AG_GoStep goStep = nullptr;
    T51_AG_Serial serial = nullptr;
    T51_AG_HistFunc histFunc = nullptr;
    T51_DllZi3Cap dllZi3Cap = nullptr;
    T51_EnumRo351 enumRo351 = nullptr;
    // Linux only, and optional: installs the user that answers the driver's dialogs.
    T51_SetDialogUser setDialogUser = nullptr;
    T51_LinkFailure linkFailure = nullptr; // Linux drivers: why the last exchange failed
};

class DriverLibrary {
public:
    virtual ~DriverLibrary() = default;
    const DriverExports &exports() const { return exports_; }
    const std::string &path() const { return path_; }

    // Loads the library at `path` and resolves all twelve exports; on failure returns
    // null and says why in `error`.
    static std::unique_ptr<DriverLibrary> load(const std::string &path, std::string &error);

protected:
    // The address of an exported symbol, or null.
    virtual void *symbol(const char *name) = 0;
    // Fills exports_ from symbol(); false with the missing name in `error`.
    bool resolveExports(std::string &error);

    DriverExports exports_;
    std::string path_;
};

// The driver file name on this platform (libtether51.so, tether51.dll).
const char *driverFileName();
// The directory of the running executable, with a trailing separator.
std::string executableDirectory();
bool fileExists(const std::string &path);

// What a path names, so that a user who named a folder or a device hears so.
enum class FileKind { Missing, Regular, Directory, Device, Other };
FileKind fileKind(const std::string &path);

// Where to find the driver when the user named none: $TETHER51_DRIVER, then next to the
// executable, then `buildTreePath` (the driver as this build tree made it).
std::string defaultDriverPath(const std::string &buildTreePath);

} // namespace t51::host
