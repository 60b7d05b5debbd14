// The register window the driver describes to the host: groups, items, getter, setter.
#pragma once

#include "tether51/host.h"

namespace t51 {

void announceRegisterView();
uint32_t T51_CALL getRegisterItem(T51RegisterItem *item, uint32_t request);
uint32_t T51_CALL setRegisterItem(T51RegisterItem *item, const void *value);

// The static tables handed to the host.
T51RegisterGroup *registerGroups();
T51RegisterItem *registerItems();

} // namespace t51
