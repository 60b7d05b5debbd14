// The chips the core can be: the board's derivative and the classic 8051 and 8052. Each has
// its SFR set (address, name and reset value of every register), its ports, its internal
// RAM and its timers. One table per chip serves reset, traces and tests.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace sim {

struct SfrDefinition {
    uint8_t address;
    const char *name;
    uint8_t resetValue;
};

enum class ChipModel : uint8_t { Board, I8051, I8052 };

struct ChipProfile {
    ChipModel model;
    const char *name;        // as --cpu takes it
    const char *description; // one line for --help
    std::span<const SfrDefinition> sfrs; // sorted by address; others are plain storage resetting to 0
    std::span<const uint8_t> ports;      // the SFR address of port n at index n
    unsigned internalRam;                // bytes of internal RAM: 128 or 256
    bool timer2;                         // the 8052's Timer 2 at T2CON 0xC8, vector 0x002B
};

const ChipProfile &chipProfile(ChipModel model);
std::span<const ChipProfile> chipProfiles();
// The chip of that --cpu name, or null.
const ChipProfile *findChip(std::string_view name);

// The derivative's SFRs (the default chip).
std::span<const SfrDefinition> derivativeSfrs();

// The SFR at address, or null when the chip has none there.
const SfrDefinition *findSfr(uint8_t address, const ChipProfile &chip = chipProfile(ChipModel::Board));

// Port number of a port SFR, or -1.
int portOfSfr(uint8_t address, const ChipProfile &chip = chipProfile(ChipModel::Board));

} // namespace sim
