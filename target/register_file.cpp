// The driver's copy of the 8051 registers: one register-block exchange serves every
// register query until the target runs again or a register is written.
#include "target/register_file.h"

#include <array>
#include <cstring>

#include "driver/driver_state.h"
#include "driver/host_link.h"
#include "link/monitor_link.h"
#include "target/memory_access.h"
#include "tether51/host.h"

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

void writeSfr(uint32_t address, uint8_t value) { writeDirectData(&value, address, 1); }

bool refused(const DriverState &s) { return s.executing || !s.connected || s.hostWindow == nullptr; }

} // namespace

std::recursive_mutex &registerFileLock() {
    static std::recursive_mutex lock;
    return lock;
}

bool refreshRegisters() {
    std::lock_guard lock(registerFileLock());
    DriverState &s = driverState();
    if (s.registersValid) return true;
    if (s.executing) return false; // nothing is sent while the target runs
    std::array<uint8_t, frame::kRegisterBlockLength> data{};
    RegisterRecord &r = s.registers;
    if (!readRegisterBlock(data.data())) {
        // The record keeps the values it held (the last that were read or written) rather
        // than the zeros of an unfilled buffer, and is marked as not current. It stays
        // invalid, so the next read asks the target again. The program counter handed on is
        // still a code address, also when no refresh has ever worked.
        r.pc = codeAddress(static_cast<uint8_t>(r.pc >> 8), static_cast<uint8_t>(r.pc));
        s.currentPc = r.pc;
        s.registersStale = 1;
        return false;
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
    return true;
}

void writeBackRegisters(uint32_t mask) {
    std::lock_guard lock(registerFileLock());
    DriverState &s = driverState();
    const RegisterRecord &r = s.registers;
    if (mask & regmask::kPc) setTargetPc(r.pc);
    for (uint32_t n = 0; n < 8; ++n)
        // The bank is the one the record's psw selects now, before psw itself is sent.
        if (mask & (regmask::kR0 << n)) writeSfr((r.psw & kBankBits) + n, r.r[n]);
    if (mask & regmask::kSp) writeSfr(kSfrSp, r.sp);
    if (mask & regmask::kPsw) writeSfr(kSfrPsw, r.psw);
    if (mask & regmask::kB) writeSfr(kSfrB, r.b);
    if (mask & regmask::kAcc) writeSfr(kSfrAcc, r.acc);
    if (mask & regmask::kDptr) {
        writeSfr(kSfrDpl, r.dpl);
        writeSfr(kSfrDph, r.dph);
    }
    s.registersValid = 0;
}

uint32_t readStopPc() {
    std::lock_guard lock(registerFileLock());
    RegisterRecord &r = driverState().registers;
    std::array<uint8_t, 2> pc{};
    // A failed read leaves the address as it was: the last program counter the driver knew
    // of is a better answer than address 0. Either way it is handed on as a code address.
    if (readMemory(pc.data(), 0, pc.size(), MonitorSpace::Control)) r.pc = codeAddress(pc[0], pc[1]);
    else r.pc = codeAddress(static_cast<uint8_t>(r.pc >> 8), static_cast<uint8_t>(r.pc));
    return r.pc;
}

void setTargetPc(uint32_t value) {
    std::lock_guard lock(registerFileLock());
    writeMemory(nullptr, value, 0, MonitorSpace::Control);
    driverState().registers.pc = value;
}

uint32_t regAccExport(uint32_t code, uint32_t regNumber, void *value) {
    DriverState &s = driverState();
    // Held from the test to the last field: a step or run claims the target under it.
    std::lock_guard lock(registerFileLock());
    if (refused(s)) return T51_REFUSED;
    const uint32_t request = code & 0xFFFF;
    // Both requests carry the register's bytes through value: without it nothing is done.
    if (value == nullptr && (request == 1 || request == 2)) return T51_REFUSED;
    RegisterRecord &r = s.registers;
    auto *bytes = static_cast<uint8_t *>(value);
    uint32_t result = T51_DONE;
    switch (request) {
    case 1:
        // The last values still go to the host when the refresh failed, but not as read.
        if (!refreshRegisters()) result = T51_READ_FAILED;
        if (regNumber < 8) bytes[0] = r.r[regNumber];
        else if (regNumber == T51_REG_ACC) bytes[0] = r.acc;
        else if (regNumber == T51_REG_DPTR) {
            bytes[0] = r.dpl;
            bytes[1] = r.dph;
        } else if (regNumber == T51_REG_PC) std::memcpy(value, &r.pc, sizeof r.pc);
        else result = T51_READ_FAILED; // no such register: nothing was read
        break;
    case 2:
        if (regNumber < 8) {
            r.r[regNumber] = bytes[0];
            writeBackRegisters(regmask::kR0 << regNumber);
        } else if (regNumber == T51_REG_ACC) {
            r.acc = bytes[0];
            writeBackRegisters(regmask::kAcc);
        } else if (regNumber == T51_REG_DPTR) {
            r.dpl = bytes[0];
            r.dph = bytes[1];
            writeBackRegisters(regmask::kDptr);
        } else if (regNumber == T51_REG_PC) {
            uint32_t pc = 0;
            std::memcpy(&pc, value, sizeof pc);
            s.currentPc = pc;
            setTargetPc(pc);
        } else {
            result = T51_WRITE_FAILED; // no such register: nothing was written
        }
        break;
    default: checkLink(); return T51_NOT_HANDLED;
    }
    checkLink();
    return result;
}

uint32_t allRegExport(uint32_t code) {
    DriverState &s = driverState();
    std::lock_guard lock(registerFileLock());
    if (refused(s)) return T51_REFUSED;
    uint32_t result = T51_DONE;
    switch (code & 0xFFFF) {
    case 1:
        if (!refreshRegisters()) result = T51_READ_FAILED;
        break;
    case 2: writeBackRegisters(regmask::kAll); break;
    default: result = T51_NOT_HANDLED; break;
    }
    checkLink();
    return result;
}

} // namespace t51
