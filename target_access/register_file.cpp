// The driver's copy of the 8051 registers: one register-block exchange serves every
// register query until the target runs again or a register is written.
#include "target_access/register_file.h"

#include <array>
#include <cstring>
#include <mutex>

#include "state/driver_state.h"
#include "target_access/memory_access.h"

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

LinkResult writeSfr(DriverState &s, uint32_t address, uint8_t value) { return writeDirectData(s, &value, address, 1).why; }

LinkResult recordedFailure(const DriverState &s) {
    std::lock_guard guard(s.recordMutex);
    return s.registerFailure;
}

} // namespace

LinkResult refreshRegisters(DriverState &s) {
    // A valid record answers at once, with the failure of the refresh that filled it when
    // that one did not read the registers; nothing is sent while the target runs. Both are
    // tested before the register lock too, so that a thread asking during a step does not
    // queue behind it.
    if (s.registersValid) return recordedFailure(s);
    if (s.executing) return LinkResult::failed(LinkError::Busy);
    std::lock_guard lock(s.registerLock);
    if (s.registersValid) return recordedFailure(s);
    if (s.executing) return LinkResult::failed(LinkError::Busy);
    std::array<uint8_t, frame::kRegisterBlockLength> data{};
    const LinkResult why = s.link.readRegisterBlock(data.data());
    s.editRegisters([&](RegisterRecord &r) {
        if (!why) {
            // The record keeps the values it held (the last that were read or written)
            // rather than the zeros of an unfilled buffer. The program counter handed on is
            // still a code address, also when no refresh has ever worked.
            r.pc = codeAddress(static_cast<uint8_t>(r.pc >> 8), static_cast<uint8_t>(r.pc));
        } else {
            r.acc = data[block::kAcc];
            r.b = data[block::kB];
            std::memcpy(r.r, &data[block::kR0], sizeof r.r);
            r.dph = data[block::kDph];
            r.dpl = data[block::kDpl];
            r.pc = codeAddress(data[block::kPcHigh], data[block::kPcLow]);
            r.psw = data[block::kPsw];
            r.sp = data[block::kSp];
            s.registersEverRead = true;
        }
        s.registerFailure = why;
        s.currentPc = r.pc;
    });
    // Valid either way: a target that did not answer is not asked again by every read that
    // follows (each would cost the whole register block's time-out), and the failure stays
    // visible until a write, a step or a run clears the record.
    s.registersValid = 1;
    return why;
}

LinkResult writeBackRegisters(DriverState &s, uint32_t mask) {
    std::lock_guard lock(s.registerLock);
    const RegisterRecord &r = s.registers;
    // Every register named goes out, whatever became of the one before: the first failure
    // is the one reported.
    LinkResult first = LinkResult::ok();
    const auto note = [&first](LinkResult why) {
        if (first && !why) first = why;
    };
    if (mask & regmask::kPc) note(setTargetPc(s, r.pc));
    for (uint32_t n = 0; n < 8; ++n)
        // The bank is the one the record's psw selects now, before psw itself is sent.
        if (mask & (regmask::kR0 << n)) note(writeSfr(s, (r.psw & kBankBits) + n, r.r[n]));
    if (mask & regmask::kSp) note(writeSfr(s, kSfrSp, r.sp));
    if (mask & regmask::kPsw) note(writeSfr(s, kSfrPsw, r.psw));
    if (mask & regmask::kB) note(writeSfr(s, kSfrB, r.b));
    if (mask & regmask::kAcc) note(writeSfr(s, kSfrAcc, r.acc));
    if (mask & regmask::kDptr) {
        note(writeSfr(s, kSfrDpl, r.dpl));
        note(writeSfr(s, kSfrDph, r.dph));
    }
    s.registersValid = 0;
    return first;
}

uint32_t readStopPc(DriverState &s) {
    std::lock_guard lock(s.registerLock);
    std::array<uint8_t, 2> pc{};
    const bool read = static_cast<bool>(s.link.readMemory(pc.data(), 0, pc.size(), MonitorSpace::Control));
    uint32_t stopPc = 0;
    s.editRegisters([&](RegisterRecord &r) {
        // A failed read leaves the address as it was: the last program counter the driver
        // knew of is a better answer than address 0. Either way it is handed on as a code
        // address.
        r.pc = read ? codeAddress(pc[0], pc[1]) : codeAddress(static_cast<uint8_t>(r.pc >> 8), static_cast<uint8_t>(r.pc));
        stopPc = r.pc;
    });
    return stopPc;
}

LinkResult setTargetPc(DriverState &s, uint32_t value) {
    std::lock_guard lock(s.registerLock);
    const LinkResult result = s.link.writeMemory(nullptr, value, 0, MonitorSpace::Control);
    s.editRegisters([value](RegisterRecord &r) { r.pc = value; });
    return result;
}

} // namespace t51
