// Where "\\.\COMn" leads outside Windows.
#pragma once

#include <string>

namespace t51 {

// COMn resolves to $TETHER51_COMn when set, else to $TETHER51_PORT_DIR/comN when that is
// set, else to /dev/ttyS<n-1>. Returns an empty string for a name that is not COMn.
std::string serialDevicePath(const std::string &windowsName);

} // namespace t51
