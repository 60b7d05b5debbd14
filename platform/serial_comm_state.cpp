#include "platform/serial_comm_state.h"

namespace t51 {

bool getCommLine(CommStateCalls &port, LineSettings &settings) {
    CommState state;
    const bool read = port.readState(state);
    settings.baudRate = state.baudRate;
    settings.binary = state.binary;
    settings.dataBits = state.byteSize;
    settings.parity = state.parity;
    settings.stopBits = state.stopBits;
    return read;
}

bool setCommLine(CommStateCalls &port, const LineSettings &settings) {
    CommState state;
    port.readState(state);
    state.baudRate = settings.baudRate;
    state.binary = settings.binary;
    state.byteSize = settings.dataBits;
    state.parity = settings.parity;
    state.stopBits = settings.stopBits;
    if (settings.binary) {
        state.outX = false;
        state.inX = false;
    }
    port.writeState(state);
    return true;
}

} // namespace t51
