#include <cstdlib>
#include <string>

#include "platform/serial_names.h"

namespace t51 {

std::string serialDevicePath(const std::string &windowsName) {
    static const std::string kPrefix = "\\\\.\\COM";
    if (windowsName.compare(0, kPrefix.size(), kPrefix) != 0) return {};
    const std::string digits = windowsName.substr(kPrefix.size());
    if (digits.empty() || digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string::npos)
        return {};
    const int n = std::atoi(digits.c_str());
    if (n < 1) return {};
    if (const char *path = std::getenv(("TETHER51_COM" + std::to_string(n)).c_str()); path && *path) return path;
    if (const char *dir = std::getenv("TETHER51_PORT_DIR"); dir && *dir)
        return std::string(dir) + "/com" + std::to_string(n);
    return "/dev/ttyS" + std::to_string(n - 1);
}

} // namespace t51
