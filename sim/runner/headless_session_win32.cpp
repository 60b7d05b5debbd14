// The headless runner's files, descriptors and signals are POSIX ones; the Windows build
// serves the board on its pipe but does not run programs headless.
#include "sim/runner/headless_session.h"

#include <cstdio>

namespace sim {

int runHeadless(const RunOptions &)
{
    std::fputs("sim51: --run is not available in the Windows build; serve the board and debug the program with "
               "dbg51 --sim\n",
               stderr);
    return kStatusUsage;
}

} // namespace sim
