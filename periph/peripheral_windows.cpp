// PLACEHOLDER until the peripheral window work lands.
#include "periph/peripheral_windows.h"
namespace t51 {
T51PeripheralMenuEntry *peripheralMenuTable() { return nullptr; }
void T51_CALL updateAllPeripheralWindows() {}
void closeAllPeripheralWindows() {}
} // namespace t51
