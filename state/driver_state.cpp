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
    currentPc = 0;
    targetLeftRunning = LeftRunning::No;
    comPort = 0;
    baudRate = 0;
    optionO = 0;
    progress = {};
    {
        std::lock_guard guard(recordMutex);
        registers = {};
        registerFailure = {};
        registersEverRead = false;
    }
    hostWindow = nullptr;
    hostActiveWindowSlot = nullptr;
    hostMessage = 0;
    hostService = nullptr;
    hostBreakpointList = nullptr;
    hostPcSlot = nullptr;
    hostTargetRecord = nullptr;
    activeBreakpoints = 0;
}

DriverState::RegisterSnapshot DriverState::registerSnapshot() const {
    std::lock_guard guard(recordMutex);
    return {registers, registerFailure, registersEverRead};
}

void DriverState::handPcToHost() {
    // Under the record's lock: a window thread and the run thread may both hand it over,
    // and each writes the program counter the record holds at that moment.
    std::lock_guard guard(recordMutex);
    if (hostPcSlot) *hostPcSlot = registers.pc;
}

} // namespace t51
