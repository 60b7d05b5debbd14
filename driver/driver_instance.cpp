#include "driver/driver_instance.h"

namespace t51 {

DriverState &driverState() {
    static DriverState state;
    return state;
}

void resetDriverStateForTest() { driverState().reset(); }

} // namespace t51
