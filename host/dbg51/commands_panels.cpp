// periph and setup: the driver's windows, answered on the terminal.
#include "dbg51/debugger.h"

namespace t51::dbg51 {

bool Debugger::cmdPeriph(const std::vector<std::string> &, const std::string &) {
    return fail("periph is not available: this driver build has no headless peripheral windows");
}

bool Debugger::cmdSetup(const std::vector<std::string> &, const std::string &) {
    return fail("setup is not available: this driver build has no headless dialogs");
}

} // namespace t51::dbg51
