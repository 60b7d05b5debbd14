#include "driver/driver_state.h"

#include "link/closable_device.h"
#include "link/monitor_link.h"
#include "platform/serial_device.h"
#include "target/code_cache.h"

namespace t51 {

DriverState &driverState() {
    static DriverState state;
    return state;
}

std::shared_ptr<SerialDevice> currentPort() {
    DriverState &s = driverState();
    std::lock_guard lock(s.portMutex);
    return s.port;
}

void resetDriverStateForTest() {
    closePort();
    releaseCodeCache();
    DriverState &s = driverState();
    s.connected = 1;
    s.executing = 0;
    s.stopRequested = 0;
    s.flashMode = 0;
    s.registersValid = 0;
    s.registersStale = 0;
    s.currentPc = 0;
    s.comPort = 0;
    s.baudRate = 0;
    s.optionO = 0;
    s.progress = {};
    s.registers = {};
    s.hostWindow = nullptr;
    s.hostActiveWindowSlot = nullptr;
    s.hostMessage = 0;
    s.hostService = nullptr;
    s.hostBreakpointList = nullptr;
    s.hostPcSlot = nullptr;
    s.hostTargetRecord = nullptr;
    s.activeBreakpoints = 0;
}

} // namespace t51
