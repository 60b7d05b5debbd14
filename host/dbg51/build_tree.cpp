#include "dbg51/build_tree.h"

#include "harness/driver_library.h"

// The build defines these for this file alone.
#ifndef T51_DRIVER_BUILD_PATH
#define T51_DRIVER_BUILD_PATH ""
#endif
#ifndef T51_DRIVER_FROM_BINDIR
#define T51_DRIVER_FROM_BINDIR ""
#endif
#ifndef T51_SIM51_BUILD_PATH
#define T51_SIM51_BUILD_PATH ""
#endif

namespace t51::dbg51 {

std::string driverFallbackPath() {
    const std::string fromBinDir = T51_DRIVER_FROM_BINDIR;
    if (!fromBinDir.empty()) {
        const std::string installed = host::executableDirectory() + fromBinDir;
        if (host::fileExists(installed)) return installed;
    }
    return T51_DRIVER_BUILD_PATH;
}

const char *simulatorBuildPath() { return T51_SIM51_BUILD_PATH; }

} // namespace t51::dbg51
