// The peripheral menu handed to the host and the walks over its windows.
#pragma once

#include "tether51/host.h"

namespace t51 {

T51PeripheralMenuEntry *peripheralMenuTable();
void T51_CALL updateAllPeripheralWindows();
void closeAllPeripheralWindows();

} // namespace t51
