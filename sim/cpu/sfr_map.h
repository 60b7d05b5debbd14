// The derivative's SFR set: address, name and reset value of every register the board has.
// One table serves reset, traces and tests.
#pragma once

#include <cstdint>
#include <span>

namespace sim {

struct SfrDefinition {
    uint8_t address;
    const char *name;
    uint8_t resetValue;
};

// Sorted by address. Addresses not listed are plain storage that resets to 0.
std::span<const SfrDefinition> derivativeSfrs();

// The SFR at address, or null when the derivative has none there.
const SfrDefinition *findSfr(uint8_t address);

// Port number 0-7 of a port SFR (P0-P7), or -1.
int portOfSfr(uint8_t address);

} // namespace sim
