// The option text: parseOptions reads any text the way formatted input reads
// "-S%d -B%d -O%d" (checked against the C library where the numbers fit), and formatOptions
// writes the settings back into the host's 42-byte buffer, which is allocated to exactly that
// size here so that one byte too many is an AddressSanitizer report. What it writes must read
// back to the same settings and the same text.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "driver/driver_instance.h"
#include "driver/options.h"
#include "tether51/host.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

bool hasLongNumber(const std::string &text) {
    size_t run = 0;
    for (char c : text) {
        run = (c >= '0' && c <= '9') ? run + 1 : 0;
        if (run > 9) return true;
    }
    return false;
}

struct Settings {
    int port, baud, o;
    bool operator==(const Settings &) const = default;
};

Settings current() {
    const t51::DriverState &s = t51::driverState();
    return {s.comPort, s.baudRate, s.optionO};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size); // stops at the first NUL below
    t51::driverState().comPort = -7;
    // The input as a host record holds it, with no NUL of its own: the scan must stop at
    // the limit (the sanitizers see any read past it).
    t51::parseOptions(reinterpret_cast<const char *>(data), size);
    const Settings parsed = current();

    if (!hasLongNumber(text)) {
        Settings model{1, 115200, 0};
        std::sscanf(text.c_str(), "-S%d -B%d -O%d", &model.port, &model.baud, &model.o);
        check(parsed == model);
    }

    std::unique_ptr<char[]> buffer(new char[T51_OPTION_TEXT_SIZE]);
    std::memset(buffer.get(), 'x', T51_OPTION_TEXT_SIZE);
    t51::formatOptions(buffer.get());
    const size_t length = strnlen(buffer.get(), T51_OPTION_TEXT_SIZE);
    check(length < T51_OPTION_TEXT_SIZE);

    char expected[96];
    std::snprintf(expected, sizeof expected, "-S%d -B%d -O%d", parsed.port, parsed.baud, parsed.o);
    check(std::strcmp(buffer.get(), expected) == 0); // nothing was cut

    t51::parseOptions(buffer.get(), T51_OPTION_TEXT_SIZE);
    check(current() == parsed);
    std::unique_ptr<char[]> again(new char[T51_OPTION_TEXT_SIZE]);
    t51::formatOptions(again.get());
    check(std::strcmp(again.get(), buffer.get()) == 0);
    return 0;
}
