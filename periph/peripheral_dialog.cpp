#include "periph/peripheral_dialog.h"

#include <cstdio>

#include "state/driver_state.h"
#include "periph/peripheral_windows.h"
#include "res/dialog_resources.h"

namespace t51 {

PeripheralDialog::PeripheralDialog(DriverState &state, int resourceId, T51PeripheralMenuEntry *entry)
    : Dialog(res::findDialogResource(resourceId)), state_(state), entry_(entry) {}

bool PeripheralDialog::open() {
    if (!create()) return false;
    const T51PeripheralWindowDescriptor &d = *entry_->descriptor;
    if (d.rectLeft == -1) centerWindow();
    else moveWindow(d.rectLeft, d.rectTop, d.rectRight - d.rectLeft, d.rectBottom - d.rectTop, Repaint::Yes);
    // The resources are not visible at creation: the window appears already in its place.
    showWindow();
    updateWindow();
    refresh();
    return handle() != nullptr;
}

void PeripheralDialog::refreshGroups(std::span<const SfrGroup> groups) {
    for (const SfrGroup &group : groups) {
        uint8_t buffer[8] = {};
        // While a step or run is in progress the monitor is not listening: the boxes keep
        // their last values and nothing is sent. The host's window thread returns at once
        // rather than queue for the link, which the run thread's polls hold almost all the
        // time. A run may begin between two groups, or between this test and the read, so
        // it is made for each group and again under the exchange lock. Only this test ends
        // a refresh: a failed read does not.
        if (state_.executing) return;
        const LinkResult result =
            state_.link.readMemoryUnlessBusy(buffer, group.first, group.count, MonitorSpace::DirectRam, state_.executing);
        if (result.error == LinkError::Busy) return;
        const bool read = static_cast<bool>(result);
        for (size_t i = 0; i < group.count; ++i) {
            if (group.boxes[i] == 0) continue;
            // A group that could not be read shows no value rather than a stale buffer.
            char text[8];
            std::snprintf(text, sizeof text, "0x%02X", buffer[i]);
            setItemText(group.boxes[i], read ? text : kUnreadValue);
        }
    }
}

void PeripheralDialog::onActivate(unsigned state, WindowHandle, unsigned) {
    void **slot = state_.hostActiveWindowSlot;
    if (slot == nullptr) return;
    if (state == kActivateInactive) *slot = nullptr;
    else if (state == kActivateActive || state == kActivateClick) *slot = handle();
}

void PeripheralDialog::onClose() {
    T51PeripheralWindowDescriptor &d = *entry_->descriptor;
    const ScreenRect r = windowRect();
    d.rectLeft = r.left;
    d.rectTop = r.top;
    d.rectRight = r.right;
    d.rectBottom = r.bottom;
    d.window = nullptr;
    destroyWindow(); // releases this object: nothing may follow
}

void PeripheralDialog::onDestroyed() { releasePeripheralWindow(this); }

} // namespace t51
