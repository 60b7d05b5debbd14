#include "platform/host_window.h"

#include "tether51/host.h"

namespace t51 {

intptr_t sendToHost(HostWindowHandle window, unsigned message, uintptr_t wParam, intptr_t lParam) {
    auto *record = static_cast<HostWindowRecord *>(window);
    if (record == nullptr || record->send == nullptr) return 0;
    return record->send(record, message, wParam, lParam);
}

void postToHost(HostWindowHandle window, unsigned message, uintptr_t wParam, intptr_t lParam) {
    auto *record = static_cast<HostWindowRecord *>(window);
    if (record == nullptr || record->post == nullptr) return;
    record->post(record, message, wParam, lParam);
}

} // namespace t51
