#include <cctype>
#include <charconv>

#include "platform/serial_pipe.h"

namespace t51 {
namespace {

bool startsWithNoCase(const std::string &text, const std::string &prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

} // namespace

std::string mappedPipeName(const std::string &windowsName,
                           const std::function<std::string(const std::string &variable)> &environment) {
    static const std::string kPort = "\\\\.\\COM";
    static const std::string kPipe = "\\\\.\\pipe\\";
    if (!startsWithNoCase(windowsName, kPort)) return {};
    const std::string digits = windowsName.substr(kPort.size());
    int n = 0;
    const char *end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, n);
    if (digits.empty() || error != std::errc{} || stop != end || n < 1) return {};
    const std::string pipe = environment("TETHER51_COM" + std::to_string(n));
    // A pipe with no name after the prefix is no pipe; anything that is not a pipe path is
    // left to the COM port's own name.
    return startsWithNoCase(pipe, kPipe) && pipe.size() > kPipe.size() ? pipe : std::string();
}

} // namespace t51
