#include "sim/runner/option_number.h"

#include "program/mcs51/number.h"

namespace sim {

bool parseOptionNumber(std::string_view text, uint64_t max, uint64_t &value)
{
    uint64_t v = 0;
    if (!t51::program::mcs51::parseNumber(text, v) || v > max)
        return false;
    value = v;
    return true;
}

} // namespace sim
