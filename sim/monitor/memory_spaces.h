// The monitor's memory spaces over the CPU, and the register block layout.
#pragma once

#include "sim/cpu/cpu51.h"
#include "sim/monitor/protocol.h"

#include <array>
#include <cstdint>

namespace sim {

// Size of a space in bytes, 0 for a code the monitor does not know.
uint32_t spaceSize(Space space);

// Ok, BadSpace, or OutOfRange when address + length runs past the end of the space.
Status checkRange(Space space, uint16_t address, unsigned length);

// Callers check the range first. The control space holds the program counter, high byte at 0.
uint8_t readByte(const Cpu51 &cpu, Space space, uint16_t address);
void writeByte(Cpu51 &cpu, Space space, uint16_t address, uint8_t value);

// Where each register sits in the 21 data bytes of the register block.
namespace regblock {
inline constexpr unsigned kAcc = 0, kB = 1, kR0 = 2, kDph = 10, kDpl = 11, kPcHigh = 12, kPcLow = 13,
                          kPsw = 14, kIe = 15, kIp = 16, kTcon = 17, kTmod = 18, kSp = 19, kPcon = 20;
} // namespace regblock

std::array<uint8_t, reply::kRegisterBlockLength> registerBlock(const Cpu51 &cpu);

} // namespace sim
