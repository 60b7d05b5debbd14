// AG_RegAcc, AG_AllReg and the register window's callbacks.
#include <cstring>
#include <mutex>

#include "driver/driver_instance.h"
#include "driver/requests.h"
#include "state/host_link.h"
#include "target_access/register_file.h"
#include "target_access/register_view.h"

namespace t51 {
namespace {

// R0 to R7 are the numbers from T51_REG_R0 on.
constexpr uint32_t kWorkingRegisters = 8;
bool isWorkingRegister(uint32_t regNumber) { return regNumber - T51_REG_R0 < kWorkingRegisters; }

uint32_t readRegister(DriverState &s, uint32_t regNumber, uint8_t *bytes) {
    // The last values still go to the host when the refresh failed, but not as read.
    const uint32_t result = refreshRegisters(s) ? T51_DONE : T51_READ_FAILED;
    // Only a thread holding the register lock writes the record, and this one does.
    const RegisterRecord &r = s.registers;
    if (isWorkingRegister(regNumber)) bytes[0] = r.r[regNumber - T51_REG_R0];
    else if (regNumber == T51_REG_ACC) bytes[0] = r.acc;
    else if (regNumber == T51_REG_DPTR) {
        bytes[0] = r.dpl;
        bytes[1] = r.dph;
    } else if (regNumber == T51_REG_PC) std::memcpy(bytes, &r.pc, sizeof r.pc);
    // Any other number is no register of this driver: nothing is written, and a host that
    // asks for one is answered as for any read.
    return result;
}

LinkResult writeRegister(DriverState &s, uint32_t regNumber, const uint8_t *bytes) {
    if (isWorkingRegister(regNumber)) {
        const uint32_t n = regNumber - T51_REG_R0;
        s.editRegisters([&](RegisterRecord &r) { r.r[n] = bytes[0]; });
        return writeBackRegisters(s, regmask::kR0 << n);
    }
    if (regNumber == T51_REG_ACC) {
        s.editRegisters([&](RegisterRecord &r) { r.acc = bytes[0]; });
        return writeBackRegisters(s, regmask::kAcc);
    }
    if (regNumber == T51_REG_DPTR) {
        s.editRegisters([&](RegisterRecord &r) {
            r.dpl = bytes[0];
            r.dph = bytes[1];
        });
        return writeBackRegisters(s, regmask::kDptr);
    }
    if (regNumber == T51_REG_PC) {
        uint32_t pc = 0;
        std::memcpy(&pc, bytes, sizeof pc);
        s.currentPc = pc;
        return setTargetPc(s, pc);
    }
    return LinkResult::failed(LinkError::BadRequest); // no such register: nothing was written
}

} // namespace

uint32_t regAccExport(uint32_t code, uint32_t regNumber, void *value) {
    DriverState &s = driverState();
    // Held from the test to the last exchange: a step or run claims the target under it.
    const auto claim = s.claimForHost();
    if (!claim) return T51_REFUSED;
    const uint32_t request = code & 0xFFFF;
    // Both requests carry the register's bytes through value: without it nothing is done.
    if (value == nullptr && (request == T51_REG_READ || request == T51_REG_WRITE)) return T51_REFUSED;
    uint32_t result = T51_NOT_HANDLED;
    if (request == T51_REG_READ) result = readRegister(s, regNumber, static_cast<uint8_t *>(value));
    // A write the monitor did not acknowledge did not happen as far as anyone can tell.
    else if (request == T51_REG_WRITE) result = writeRegister(s, regNumber, static_cast<const uint8_t *>(value)) ? T51_DONE : T51_WRITE_FAILED;
    checkLink(s);
    return result;
}

uint32_t allRegExport(uint32_t code) {
    DriverState &s = driverState();
    const auto claim = s.claimForHost();
    if (!claim) return T51_REFUSED;
    uint32_t result = T51_DONE;
    switch (code & 0xFFFF) {
    case T51_REG_READ:
        if (!refreshRegisters(s)) result = T51_READ_FAILED;
        break;
    case T51_REG_WRITE:
        if (!writeBackRegisters(s, regmask::kAll)) result = T51_WRITE_FAILED;
        break;
    default: result = T51_NOT_HANDLED; break;
    }
    checkLink(s);
    return result;
}

uint32_t T51_CALL registerViewGetter(T51RegisterItem *item, uint32_t request) {
    return getRegisterItem(driverState(), item, request);
}

uint32_t T51_CALL registerViewSetter(T51RegisterItem *item, const void *value) {
    return setRegisterItem(driverState(), item, value);
}

} // namespace t51
