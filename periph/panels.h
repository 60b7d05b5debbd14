// The seven peripheral windows. Each shows one peripheral group of SFRs and reads them
// with one request per group of its list.
#pragma once

#include <span>

#include "periph/peripheral_dialog.h"

namespace t51 {

#define T51_PERIPHERAL_PANEL(Name)                                   \
    class Name final : public PeripheralDialog {                     \
    public:                                                          \
        Name(DriverState &state, T51PeripheralMenuEntry *entry);     \
        void refresh() override { refreshGroups(registerGroups()); } \
        static std::span<const SfrGroup> registerGroups();           \
    }

T51_PERIPHERAL_PANEL(AdcPanel);
T51_PERIPHERAL_PANEL(PortsPanel);
T51_PERIPHERAL_PANEL(TimerPanel);
T51_PERIPHERAL_PANEL(UartPanel);
T51_PERIPHERAL_PANEL(IapPanel);
T51_PERIPHERAL_PANEL(SpiPanel);
T51_PERIPHERAL_PANEL(CcpPanel);

#undef T51_PERIPHERAL_PANEL

} // namespace t51
