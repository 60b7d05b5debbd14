// The peripheral menu handed to the host and the walks over its windows.
#pragma once

#include "tether51/host.h"

namespace t51 {

class PeripheralDialog;
struct DriverState;

// The menu for the host; the windows opened from it read the target through `s`.
T51PeripheralMenuEntry *peripheralMenuTable(DriverState &s);
void T51_CALL updateAllPeripheralWindows();
void closeAllPeripheralWindows();

// Called by a peripheral window once its window is gone: the object is released.
void releasePeripheralWindow(PeripheralDialog *window);

// Closes every window and forgets the saved rectangles, as after a fresh load; for tests.
void resetPeripheralWindowsForTest();

} // namespace t51
