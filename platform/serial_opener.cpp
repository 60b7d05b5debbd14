/*
 * Opens serial devices through a replaceable opener guarded by a mutex, or through the platform's
 * own when none is set.
 */
#include <mutex>
#include <utility>

#include "platform/serial_device.h"

namespace t51 {
namespace {
std::mutex openerMutex;
SerialOpener &installedOpener() {
    static SerialOpener opener;
    return opener;
}
} // namespace

void setSerialOpener(SerialOpener opener) {
    std::lock_guard lock(openerMutex);
    installedOpener() = std::move(opener);
}

std::unique_ptr<SerialDevice> openSerialDevice(const std::string &name) {
    SerialOpener opener;
    {
        std::lock_guard lock(openerMutex);
        // Copied so that the opener runs unlocked and may itself call setSerialOpener without
        // deadlock.
        opener = installedOpener();
    }
    if (opener) return opener(name);
    return openPlatformSerialDevice(name);
}

} // namespace t51
