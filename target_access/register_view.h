// The register window the driver describes to the host: groups, items, getter, setter.
#pragma once

#include "tether51/host.h"

namespace t51 {

struct DriverState;

// Hands the view to the host with the callbacks it will call: the host's calls carry no
// state, so the driver gives it functions bound to its own.
void announceRegisterView(DriverState &s, T51RegisterGetter getter, T51RegisterSetter setter);
uint32_t getRegisterItem(DriverState &s, T51RegisterItem *item, uint32_t request);
uint32_t setRegisterItem(DriverState &s, T51RegisterItem *item, const void *value);

// The static tables handed to the host.
T51RegisterGroup *registerGroups();
T51RegisterItem *registerItems();

} // namespace t51
