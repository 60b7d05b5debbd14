// The driver's copy of the 8051 registers: one register-block exchange serves every
// register query until the target runs again or a register is written.
#include "target/register_file.h"

#include <array>
#include <cstring>
#include <mutex>

#include "state/driver_state.h"
#include "target/memory_access.h"

namespace t51 {
namespace {

constexpr uint32_t kCodeTag = 0xFF000000u;

// SFR addresses in the direct space.
constexpr uint32_t kSfrSp = 0x81;
constexpr uint32_t kSfrDpl = 0x82;
constexpr uint32_t kSfrDph = 0x83;
constexpr uint32_t kSfrPsw = 0xD0;
constexpr uint32_t kSfrAcc = 0xE0;
constexpr uint32_t kSfrB = 0xF0;
constexpr uint8_t kBankBits = 0x18;

// Data bytes of the register block (the reply without its STX).
namespace block {
constexpr size_t kAcc = 0, kB = 1, kR0 = 2, kDph = 10, kDpl = 11, kPcHigh = 12, kPcLow = 13, kPsw = 14, kSp = 19;
}

uint32_t codeAddress(uint8_t high, uint8_t low) { return kCodeTag | (uint32_t{high} << 8) | low; }

void writeSfr(DriverState &s, uint32_t address, uint8_t value) { writeDirectData(s, &value, address, 1); }

} // namespace

LinkResult refreshRegisters(DriverState &s) {
    std::lock_guard lock(s.registerLock);
    if (s.registersValid) return LinkResult::ok();
    if (s.executing) return LinkResult::failed(LinkError::Busy); // nothing is sent while the target runs
    std::array<uint8_t, frame::kRegisterBlockLength> data{};
    RegisterRecord &r = s.registers;
    if (const LinkResult why = s.link.readRegisterBlock(data.data()); !why) {
        // The record keeps the values it held (the last that were read or written) rather
        // than the zeros of an unfilled buffer, and is marked as not current. It stays
        // invalid, so the next read asks the target again. The program counter handed on is
        // still a code address, also when no refresh has ever worked.
        r.pc = codeAddress(static_cast<uint8_t>(r.pc >> 8), static_cast<uint8_t>(r.pc));
        s.currentPc = r.pc;
        s.registersStale = 1;
        return why;
    }
    r.acc = data[block::kAcc];
    r.b = data[block::kB];
    std::memcpy(r.r, &data[block::kR0], sizeof r.r);
    r.dph = data[block::kDph];
    r.dpl = data[block::kDpl];
    r.pc = codeAddress(data[block::kPcHigh], data[block::kPcLow]);
    r.psw = data[block::kPsw];
    r.sp = data[block::kSp];
    s.currentPc = r.pc;
    s.registersStale = 0;
    s.registersValid = 1;
    return LinkResult::ok();
}

void writeBackRegisters(DriverState &s, uint32_t mask) {
    std::lock_guard lock(s.registerLock);
    const RegisterRecord &r = s.registers;
    if (mask & regmask::kPc) setTargetPc(s, r.pc);
    for (uint32_t n = 0; n < 8; ++n)
        // The bank is the one the record's psw selects now, before psw itself is sent.
        if (mask & (regmask::kR0 << n)) writeSfr(s, (r.psw & kBankBits) + n, r.r[n]);
    if (mask & regmask::kSp) writeSfr(s, kSfrSp, r.sp);
    if (mask & regmask::kPsw) writeSfr(s, kSfrPsw, r.psw);
    if (mask & regmask::kB) writeSfr(s, kSfrB, r.b);
    if (mask & regmask::kAcc) writeSfr(s, kSfrAcc, r.acc);
    if (mask & regmask::kDptr) {
        writeSfr(s, kSfrDpl, r.dpl);
        writeSfr(s, kSfrDph, r.dph);
    }
    s.registersValid = 0;
}

uint32_t readStopPc(DriverState &s) {
    std::lock_guard lock(s.registerLock);
    RegisterRecord &r = s.registers;
    std::array<uint8_t, 2> pc{};
    // A failed read leaves the address as it was: the last program counter the driver knew
    // of is a better answer than address 0. Either way it is handed on as a code address.
    if (s.link.readMemory(pc.data(), 0, pc.size(), MonitorSpace::Control)) r.pc = codeAddress(pc[0], pc[1]);
    else r.pc = codeAddress(static_cast<uint8_t>(r.pc >> 8), static_cast<uint8_t>(r.pc));
    return r.pc;
}

LinkResult setTargetPc(DriverState &s, uint32_t value) {
    std::lock_guard lock(s.registerLock);
    const LinkResult result = s.link.writeMemory(nullptr, value, 0, MonitorSpace::Control);
    s.registers.pc = value;
    return result;
}

} // namespace t51
