// The files a debugger reads beside a program (.map, .cdb, C sources): read only when the
// path names a regular file, decided on the file that was opened, so that a FIFO, a device
// or a directory put there (or swapped in after a look) is refused without blocking.
#pragma once

#include <string>

#include "harness/driver_library.h"

namespace t51::host {

// The whole text of the regular file at `path` into `text`; anything else is left unread
// and answered with its kind (Missing also for a file that cannot be opened or read).
FileKind readRegularFile(const std::string &path, std::string &text);

} // namespace t51::host
