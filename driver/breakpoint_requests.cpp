// AG_BpInfo and AG_BreakFunc.
#include "driver/driver_instance.h"
#include "driver/requests.h"
#include "state/host_link.h"
#include "target_access/breakpoints.h"

namespace t51 {

uint32_t bpInfoExport(uint32_t code, uint32_t *addressPointer) {
    DriverState &s = driverState();
    if (!s.connected) return 0;
    const BreakpointAnswer<uint32_t> answer = answerBreakpointInfo(s, code, addressPointer);
    if (!answer.leftEarly) checkLink(s);
    return answer.value;
}

T51BreakpointRecord *breakFuncExport(uint32_t code, uint32_t, uint32_t *addressPointer,
                                     T51BreakpointRecord *record) {
    DriverState &s = driverState();
    if (!s.connected) return nullptr;
    const BreakpointAnswer<T51BreakpointRecord *> answer = markBreakpoint(s, code, addressPointer, record);
    if (!answer.leftEarly) checkLink(s);
    return answer.value;
}

} // namespace t51
