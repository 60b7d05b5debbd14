// AG_Init (start, slots, exit, reset, flash requests) and AG_Serial.
#include "driver/driver_instance.h"
#include "driver/options.h"
#include "driver/requests.h"
#include "flash/flash_download.h"
#include "periph/peripheral_windows.h"
#include "state/host_link.h"
#include "target_access/code_cache.h"
#include "target_access/register_view.h"
#include "target_access/run_control.h"

namespace t51 {
namespace {

// A run that an exit interrupted leaves within one read call of its closed port; the
// bound only keeps a start from waiting for ever on a host that holds the run thread
// (inside a breakpoint command, say).
constexpr auto kRunEndBound = std::chrono::milliseconds(2000);

void openLink(DriverState &s) {
    if (!s.link.open(s.portSettings())) return;
    if (!s.link.sync(10)) {
        // A target that an exit left running still runs its program: its monitor answers
        // again only once the board is reset.
        if (s.targetLeftRunning != DriverState::LeftRunning::No)
            s.targetLeftRunning = DriverState::LeftRunning::SilentAtStart;
        s.link.close();
        return;
    }
    s.targetLeftRunning = DriverState::LeftRunning::No;
    s.link.sendStartFlag(true);
}

void start(DriverState &s) {
    // A run interrupted by an exit ends with checkLink, which closes the port and tells the
    // host the link is gone: that belongs to the session that was exited, not to this one.
    awaitRunEnd(s, kRunEndBound);
    s.connected = 1;
    s.flashMode = 0;
    resetCodeCache(s);
    openLink(s);
    announceRegisterView(s, &registerViewGetter, &registerViewSetter);
    s.link.sendLongWait();
}

void exitDriver(DriverState &s) {
    s.flashMode = 0;
    s.connected = 0;
    // The target is left as it is: a run in progress goes on without the driver. Closing
    // the port at once ends the interrupted run's wait (its port is gone), so that a start
    // right after this one can open the port again.
    if (s.executing) s.targetLeftRunning = DriverState::LeftRunning::AtExit;
    closeAllPeripheralWindows();
    s.codeCache.release();
    s.link.close();
    // A host that never enumerated the driver gave no record to write the options into.
    if (s.hostTargetRecord) formatOptions(reinterpret_cast<char *>(s.hostTargetRecord + kOptionTextOffset));
}

void resetTarget(DriverState &s) {
    if (!s.connected || s.hostWindow == nullptr) return;
    s.link.writeMemory(nullptr, 0, 0, MonitorSpace::Control);
    static const char kResetCommand[] = "U $\n";
    hostServiceRequest(s, T51_SERVICE_COMMAND, reinterpret_cast<uintptr_t>(kResetCommand));
}

template <typename T> void storeInto(uintptr_t variable, T value) {
    if (variable) *reinterpret_cast<uintptr_t *>(variable) = reinterpret_cast<uintptr_t>(value);
}

} // namespace

uint32_t initExport(uint32_t code, uintptr_t value) {
    DriverState &s = driverState();
    switch (code & 0xFFFF) {
    case T51_INIT_START: start(s); break;
    case T51_INIT_PERIPH_MENU: storeInto(value, peripheralMenuTable(s)); break;
    case T51_INIT_PERIPH_UPDATE: storeInto(value, &updateAllPeripheralWindows); break;
    case T51_INIT_ACTIVE_WINDOW_SLOT: s.hostActiveWindowSlot = reinterpret_cast<void **>(value); break;
    case T51_INIT_HOST_WINDOW: s.hostWindow = reinterpret_cast<HostWindowHandle>(value); break;
    case T51_INIT_BREAKPOINT_LIST: s.hostBreakpointList = reinterpret_cast<T51BreakpointRecord **>(value); break;
    case T51_INIT_PC_SLOT: s.hostPcSlot = reinterpret_cast<uint32_t *>(value); break;
    case T51_INIT_HOST_MESSAGE: s.hostMessage = static_cast<uint32_t>(value); break;
    case T51_INIT_HOST_SERVICE: s.hostService = reinterpret_cast<T51HostService>(value); break;
    case T51_INIT_FLASH_ERASE: eraseFlash(s); break;
    case T51_INIT_FLASH_DOWNLOAD: downloadFlash(s); break;
    case T51_INIT_EXIT: exitDriver(s); break;
    case T51_INIT_RESET: resetTarget(s); break;
    default: break; // 0x030B and the rest are accepted and do nothing
    }
    checkLink(s);
    return 0;
}

const char *linkFailureText() {
    const DriverState &s = driverState();
    const LinkResult failure = s.link.lastFailure();
    if (failure) return nullptr;
    if (s.targetLeftRunning == DriverState::LeftRunning::SilentAtStart && !s.link.isOpen())
        return "the monitor did not answer the start: the target may still be running the program that an exit "
               "left running; a reset of the board brings the monitor back";
    return describe(failure);
}

uint32_t serialExport(uint32_t code, uint32_t a, uint32_t b, uint32_t c) {
    DriverState &s = driverState();
    if (!s.connected) return 0;
    const uint32_t request = code & 0xFFFF;
    if (request != 1 && request != 2) return 0;
    T51SerialBlock block{};
    block.word[0] = a;
    block.word[1] = b;
    block.word[4] = c;
    sendToHost(s.hostWindow, s.hostMessage, request == 1 ? T51_MSG_SERIAL_OUT : T51_MSG_SERIAL_IN,
               reinterpret_cast<intptr_t>(&block));
    return 0;
}

} // namespace t51
