// The option text "-S%d -B%d -O%d" that the host keeps for the driver, and the two
// enumeration exports that hand it over.
#include "driver/options.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "driver/driver_instance.h"
#include "driver/requests.h"
#include "driver/setup_dialog.h"
#include "tether51/host.h"

namespace t51 {
namespace {

constexpr int kDefaultComPort = 1;
constexpr int kDefaultBaudRate = 115200;
constexpr int kDefaultOptionO = 0;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the text the way the C library's formatted input reads "-S%d -B%d -O%d": literal
// characters match exactly, a blank of the format takes any run of white space (also none),
// and a number skips white space, then takes an optional sign and at least one digit.
class OptionScanner {
public:
    // The scan never looks past `limit` characters: a text the host did not terminate
    // inside its record ends there.
    OptionScanner(const char *text, size_t limit) : at_(text), end_(text + limit) {}

    bool literal(const char *expected) {
        for (; *expected; ++expected, ++at_)
            if (at(at_) != *expected) return false; // the end of the text never matches
        return true;
    }

    void blanks() {
        while (isBlank(at(at_))) ++at_;
    }

    // The formatted-input routines leave an out-of-range number undefined; here it is
    // clamped to INT_MIN or INT_MAX, and all its digits are consumed.
    bool number(int &out) {
        blanks();
        const char *p = at_;
        bool negative = false;
        if (at(p) == '+' || at(p) == '-') negative = *p++ == '-';
        if (!isDigit(at(p))) return false;
        long long magnitude = 0;
        constexpr long long kLimit = static_cast<long long>(INT_MAX) + 1; // |INT_MIN|
        for (; isDigit(at(p)); ++p)
            if (magnitude < kLimit) magnitude = magnitude * 10 + (*p - '0');
        if (magnitude > kLimit) magnitude = kLimit;
        long long value = negative ? -magnitude : magnitude;
        if (value > INT_MAX) value = INT_MAX;
        out = static_cast<int>(value);
        at_ = p;
        return true;
    }

private:
    char at(const char *p) const { return p < end_ ? *p : '\0'; }

    const char *at_;
    const char *end_;
};

} // namespace

void parseOptions(const char *text, size_t limit) {
    DriverState &s = driverState();
    s.comPort = kDefaultComPort;
    s.baudRate = kDefaultBaudRate;
    s.optionO = kDefaultOptionO;
    // No text reads like an empty one: every setting keeps its default.
    if (text == nullptr) return;

    OptionScanner scan(text, limit);
    if (!scan.literal("-S") || !scan.number(s.comPort)) return;
    scan.blanks();
    if (!scan.literal("-B") || !scan.number(s.baudRate)) return;
    scan.blanks();
    if (!scan.literal("-O") || !scan.number(s.optionO)) return;
}

void formatOptions(char *buffer) {
    if (buffer == nullptr) return;
    const DriverState &s = driverState();
    // Three signed 32-bit numbers fit in 41 characters, so nothing is ever cut.
    std::snprintf(buffer, T51_OPTION_TEXT_SIZE, "-S%d -B%d -O%d", s.comPort, s.baudRate, s.optionO);
}

int32_t enumRo351Export(void *record, uint32_t code) {
    if ((code & 0xFFFF) != 2) return 0;
    DriverState &s = driverState();
    s.hostTargetRecord = static_cast<uint8_t *>(record);
    parseOptions(record ? reinterpret_cast<const char *>(s.hostTargetRecord + kOptionTextOffset) : nullptr,
                 T51_TARGET_RECORD_SIZE - kOptionTextOffset);
    return T51_ENUM_ANSWER;
}

int32_t dllZi3CapExport(uint32_t code, void *record) {
    switch (code & 0xFFFF) {
    case 1: {
        if (record == nullptr) return 0;
        // The pointer sits at byte 20 of the host's record, which is not aligned for a
        // 64-bit pointer, so it is copied out rather than read in place.
        char *text = nullptr;
        std::memcpy(&text, static_cast<const uint8_t *>(record) + T51_SETUP_RECORD_TEXT_OFFSET, sizeof text);
        // Without a text buffer there is nowhere to keep the result of the dialog.
        if (text == nullptr) return 0;
        // The host promises a buffer of the size the driver writes back, and no more.
        parseOptions(text, T51_OPTION_TEXT_SIZE);
        if (runSetupDialog() != DialogResult::Ok) return 0;
        formatOptions(text);
        return 1;
    }
    case 2: return T51_ENUM_ANSWER;
    default: return 0;
    }
}

} // namespace t51
