#include "program/mcs51/baud.h"

#include "program/mcs51/number.h"

namespace t51::program::mcs51 {

bool parseBaudRate(std::string_view text, uint32_t &baud) {
    uint32_t value = 0;
    if (!parseNumber(text, value) || !isBaudRate(value)) return false;
    baud = value;
    return true;
}

std::string baudRateRange() { return std::to_string(kMinBaudRate) + " to " + std::to_string(kMaxBaudRate); }

} // namespace t51::program::mcs51
