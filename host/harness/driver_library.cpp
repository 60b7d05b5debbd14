#include "harness/driver_library.h"

#include <cstdlib>

namespace t51::host {

std::string defaultDriverPath(const std::string &buildTreePath) {
    if (const char *env = std::getenv("TETHER51_DRIVER"); env && *env) return env;
    const std::string beside = executableDirectory() + driverFileName();
    if (fileExists(beside) || buildTreePath.empty() || !fileExists(buildTreePath)) return beside;
    return buildTreePath;
}

} // namespace t51::host
