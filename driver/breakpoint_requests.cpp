// AG_BpInfo and AG_BreakFunc.
#include "driver/driver_instance.h"
#include "driver/requests.h"
#include "state/host_link.h"
#include "target/breakpoints.h"

namespace t51 {

uint32_t bpInfoExport(uint32_t code, uint32_t *addressPointer) {
    DriverState &s = driverState();
    if (!s.connected) return 0;
    const uint32_t result = answerBreakpointInfo(s, code, addressPointer);
    checkLink(s);
    return result;
}

T51BreakpointRecord *breakFuncExport(uint32_t code, uint32_t, uint32_t *addressPointer,
                                     T51BreakpointRecord *record) {
    DriverState &s = driverState();
    if (!s.connected) return nullptr;
    T51BreakpointRecord *answer = markBreakpoint(s, code, addressPointer, record);
    checkLink(s);
    return answer;
}

} // namespace t51
