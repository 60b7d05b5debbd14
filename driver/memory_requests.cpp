// AG_MemAcc and AG_MemAtt.
#include "driver/driver_instance.h"
#include "driver/requests.h"
#include "state/host_link.h"
#include "target_access/code_cache.h"
#include "target_access/memory_access.h"

namespace t51 {

uint32_t memAccExport(uint32_t code, uint8_t *buffer, T51AccessAddress *access, uint32_t length) {
    DriverState &s = driverState();
    // Held from the test to the last exchange: a run that begins meanwhile waits for it
    // instead of meeting its frames.
    const auto claim = s.claimForHost();
    if (!claim) return T51_REFUSED;

    const uint32_t request = code & 0xFFFF;
    const bool write = request == T51_MEM_WRITE || request == T51_MEM_WRITE_CODE;
    if (!write && request != T51_MEM_READ && request != T51_MEM_READ_CODE) {
        checkLink(s);
        return T51_NOT_HANDLED;
    }
    // Without the host's record there is no address to start from and nowhere to report.
    if (access == nullptr) return T51_REFUSED;
    const bool forcedCode = request == T51_MEM_READ_CODE || request == T51_MEM_WRITE_CODE;
    const uint32_t address = forcedCode ? T51_ADDRESS(T51_CLASS_CODE, access->address) : access->address;

    const Transfer t =
        write ? writeTargetMemory(s, buffer, address, length) : readTargetMemory(s, buffer, address, length);
    access->errorAddress = t.failedAddress;
    checkLink(s);
    if (t) return T51_DONE;
    return write ? T51_WRITE_FAILED : T51_READ_FAILED;
}

uint32_t memAttExport(uint32_t code, uint32_t, uintptr_t *inOut) {
    DriverState &s = driverState();
    const auto claim = s.claimForHost();
    if (!claim) return T51_REFUSED;
    if ((code & 0xFFFF) != 2) {
        checkLink(s);
        return T51_NOT_HANDLED;
    }
    // Without the host's word there is no address to read and nowhere to put the pointer.
    if (inOut == nullptr) return T51_REFUSED;
    const auto address = static_cast<uint32_t>(*inOut);
    *inOut = reinterpret_cast<uintptr_t>(attributeWordFor(s, address));
    checkLink(s);
    return T51_DONE;
}

} // namespace t51
