#include "dbg51/build_tree.h"

// The build defines these for this file alone.
#ifndef T51_DRIVER_BUILD_PATH
#define T51_DRIVER_BUILD_PATH ""
#endif
#ifndef T51_SIM51_BUILD_PATH
#define T51_SIM51_BUILD_PATH ""
#endif

namespace t51::dbg51 {

const char *driverBuildPath() { return T51_DRIVER_BUILD_PATH; }
const char *simulatorBuildPath() { return T51_SIM51_BUILD_PATH; }

} // namespace t51::dbg51
