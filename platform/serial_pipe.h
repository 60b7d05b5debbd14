// A board on a named pipe in place of a COM port (sim51.exe serves one). The driver opens
// "\\.\COMn" as the pipe that $TETHER51_COMn names, as it opens the device that variable
// names outside Windows; COM ports without it are opened as they always were.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/serial_device.h"

namespace t51 {

// The pipe ("\\.\pipe\NAME", any case) that `environment` gives for TETHER51_COMn when
// windowsName is "\\.\COMn"; empty when the name is no COM port or the variable names no pipe.
std::string mappedPipeName(const std::string &windowsName,
                           const std::function<std::string(const std::string &variable)> &environment);

// Windows only: opens the pipe for exclusive read and write with the COM port's read windows,
// or returns null.
std::unique_ptr<SerialDevice> openPipeDevice(const std::string &pipeName);

} // namespace t51
