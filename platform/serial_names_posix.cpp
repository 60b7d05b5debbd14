/*
 * Turns a Windows COM port name into a POSIX device path, taking the first non-empty environment
 * setting before falling back to a fixed /dev/ttyS name.
 */
#include <charconv>
#include <cstdlib>
#include <string>

#include "platform/serial_names.h"

namespace t51 {

std::string serialDevicePath(const std::string &windowsName) {
    static const std::string kPrefix = "\\\\.\\COM";
    if (windowsName.compare(0, kPrefix.size(), kPrefix) != 0) return {};
    const std::string digits = windowsName.substr(kPrefix.size());
    // Any port number the driver can format: one to the largest int.
    int n = 0;
    const char *end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, n);
    // The number must fill the rest of the name: COM3x and COM0 are refused, while COM03 passes as
    // 3.
    if (digits.empty() || error != std::errc{} || stop != end || n < 1) return {};
    if (const char *path = std::getenv(("TETHER51_COM" + std::to_string(n)).c_str()); path && *path) return path;
    if (const char *dir = std::getenv("TETHER51_PORT_DIR"); dir && *dir)
        return std::string(dir) + "/com" + std::to_string(n);
    return "/dev/ttyS" + std::to_string(n - 1);
}

} // namespace t51
