#include "platform/serial_comm_state.h"

namespace t51 {

LineSettings lineSettingsOf(const CommState &state) {
    LineSettings line;
    line.baudRate = state.baudRate;
    line.binary = state.binary;
    line.dataBits = state.byteSize;
    line.parity = state.parity;
    line.stopBits = state.stopBits;
    return line;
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
