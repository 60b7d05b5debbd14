// Where an install and this build tree put the driver and sim51, for dbg51 and its adapter
// when the user named none and none is beside dbg51.
#pragma once

#include <string>

namespace t51::dbg51 {

// The driver where an install put it (found relative to dbg51's folder, so an installed
// tree may move), else where this build tree made it; empty where neither has one.
std::string driverFallbackPath();
// sim51 where this build tree made it; empty where the build made none. An install puts
// sim51 beside dbg51.
const char *simulatorBuildPath();

} // namespace t51::dbg51
