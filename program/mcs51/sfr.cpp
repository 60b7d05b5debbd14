#include "program/mcs51/sfr.h"

namespace t51::program::mcs51::sfr {

const char *classicName(uint8_t address) {
    for (const Named &n : kClassic)
        if (n.address == address) return n.name;
    return nullptr;
}

} // namespace t51::program::mcs51::sfr
