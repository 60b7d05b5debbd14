// The host window seam: the driver talks back to the host through window messages.
// On Windows the handle is the host's HWND; elsewhere it points to the host's
// HostWindowRecord (include/tether51/host.h).
#pragma once

#include <cstdint>

namespace t51 {

using HostWindowHandle = void *;

// Handles the message in the host and returns when it is done.
intptr_t sendToHost(HostWindowHandle window, unsigned message, uintptr_t wParam, intptr_t lParam);
// Queues the message and returns at once.
void postToHost(HostWindowHandle window, unsigned message, uintptr_t wParam, intptr_t lParam);

} // namespace t51
