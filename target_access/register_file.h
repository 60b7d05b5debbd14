// The driver's copy of the 8051 registers: refresh, write-back, program counter.
#pragma once

#include <cstdint>

#include "link/link_result.h"

namespace t51 {

struct DriverState;

namespace regmask {
inline constexpr uint32_t kR0 = 0x0001; // Rn is kR0 << n
inline constexpr uint32_t kAcc = 0x0100;
inline constexpr uint32_t kB = 0x0200;
inline constexpr uint32_t kSp = 0x0400;
inline constexpr uint32_t kDptr = 0x0800;
inline constexpr uint32_t kPsw = 0x1000;
inline constexpr uint32_t kPc = 0x2000;
inline constexpr uint32_t kAll = 0xFFFFFFFFu;
} // namespace regmask

// Every function here takes the state's register lock (a refresh not while the target runs).

// Done when the record holds the target's registers; Busy while the target runs, or why
// the register block did not arrive. A failed refresh leaves the record valid with its last
// values and the failure, which every read answered from it gets until the record is
// cleared.
LinkResult refreshRegisters(DriverState &s);
// Sends the masked registers of the record, every one of them; the record is then no
// longer current. Done, or the first write the monitor did not acknowledge.
LinkResult writeBackRegisters(DriverState &s, uint32_t mask);
// The program counter where the target stopped, as a code-class address (the last one
// known when the read fails).
uint32_t readStopPc(DriverState &s);
LinkResult setTargetPc(DriverState &s, uint32_t value);

} // namespace t51
