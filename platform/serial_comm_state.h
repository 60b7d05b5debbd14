// How a Win32 COM port takes the line settings, kept apart from the two calls that carry
// them out (GetCommState and SetCommState), so that the rule holds the same on every
// platform the driver is built and tested on.
#pragma once

#include "platform/serial_device.h"

namespace t51 {

// The fields of the port's device control block that the driver changes. The port keeps
// everything else it reported (hardware flow control, special characters) as it was.
struct CommState {
    uint32_t baudRate = 0;
    bool binary = false;
    uint8_t byteSize = 0;
    Parity parity = Parity::None;     // the values of NOPARITY to SPACEPARITY
    StopBits stopBits = StopBits::One; // the values of ONESTOPBIT to TWOSTOPBITS
    bool outX = false;                 // XON/XOFF on output
    bool inX = false;                  // XON/XOFF on input
};

// GetCommState and SetCommState on one open port.
class CommStateCalls {
public:
    virtual ~CommStateCalls() = default;
    virtual bool readState(CommState &state) = 0;
    virtual bool writeState(const CommState &state) = 0;
};

// The port's line settings as it reports them (zeros where it reports none).
bool getCommLine(CommStateCalls &port, LineSettings &settings);

// Reads the port's state, changes rate, binary mode, data bits, parity and stop bits (and
// turns XON/XOFF off in binary mode: the monitor's frames carry every byte value, and a
// port that handles 0x11 and 0x13 itself swallows them from replies), and writes the state
// back. Virtual COM drivers that refuse either call still carry data, and a rate the port
// refuses (0 from the setup dialog) leaves the line as it was, so neither outcome is looked
// at: the line counts as set.
bool setCommLine(CommStateCalls &port, const LineSettings &settings);

} // namespace t51
