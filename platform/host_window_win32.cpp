#include "platform/host_window.h"

#include <windows.h>

namespace t51 {

intptr_t sendToHost(HostWindowHandle window, unsigned message, uintptr_t wParam, intptr_t lParam) {
    return SendMessageA(static_cast<HWND>(window), message, wParam, lParam);
}

void postToHost(HostWindowHandle window, unsigned message, uintptr_t wParam, intptr_t lParam) {
    PostMessageA(static_cast<HWND>(window), message, wParam, lParam);
}

} // namespace t51
