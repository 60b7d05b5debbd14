// Where this build tree put the driver and sim51, for dbg51 and its adapter run from the
// tree; empty where the build made none.
#pragma once

namespace t51::dbg51 {

const char *driverBuildPath();
const char *simulatorBuildPath();

} // namespace t51::dbg51
