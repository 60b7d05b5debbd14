#include "state/driver_state.h"

namespace t51 {

void CodeCacheBlocks::release() {
    std::lock_guard guard(lock);
    delete[] image;
    delete[] attributes;
    image = nullptr;
    attributes = nullptr;
}

void DriverState::reset() {
    link.close();
    codeCache.release();
    connected = 1;
    executing = 0;
    stopRequested = 0;
    flashMode = 0;
    registersValid = 0;
    registersStale = 0;
    currentPc = 0;
    comPort = 0;
    baudRate = 0;
    optionO = 0;
    progress = {};
    registers = {};
    hostWindow = nullptr;
    hostActiveWindowSlot = nullptr;
    hostMessage = 0;
    hostService = nullptr;
    hostBreakpointList = nullptr;
    hostPcSlot = nullptr;
    hostTargetRecord = nullptr;
    activeBreakpoints = 0;
}

} // namespace t51
