// The driver's copy of the 8051 registers: refresh, write-back, program counter.
#pragma once

#include <cstdint>
#include <mutex>

namespace t51 {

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

// Keeps every touch of the RegisterRecord whole when two host threads meet (the end of a
// run and a stop request, or a register window on its own thread). A step or run claims
// the target under it, so a register export that found nothing running finishes its
// exchanges before the target moves. Taken before the link's exchange lock, never after it.
std::recursive_mutex &registerFileLock();

// True when the record holds the target's registers as of now; false when the target
// runs or the register block did not arrive (the record then keeps its last values).
bool refreshRegisters();
void writeBackRegisters(uint32_t mask);
uint32_t readStopPc();
void setTargetPc(uint32_t value);

uint32_t regAccExport(uint32_t code, uint32_t regNumber, void *value);
uint32_t allRegExport(uint32_t code);

} // namespace t51
