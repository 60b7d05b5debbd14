#include "driver/host_link.h"

#include <cstdarg>
#include <cstdio>

#include "driver/driver_state.h"
#include "link/monitor_link.h"
#include "target/code_cache.h"

namespace t51 {

int checkLink() {
    DriverState &s = driverState();
    if (s.connected) return 1;
    releaseCodeCache();
    closePort();
    postToHost(s.hostWindow, s.hostMessage, T51_MSG_LINK_LOST, 0);
    return 0;
}

void outputText(const char *format, ...) {
    char text[kOutputTextSize];
    va_list args;
    va_start(args, format);
    // vsnprintf cuts a longer text to the buffer and terminates it.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    DriverState &s = driverState();
    const uintptr_t kind = s.flashMode ? T51_MSG_FLASH_TEXT : T51_MSG_TEXT;
    sendToHost(s.hostWindow, s.hostMessage, kind, reinterpret_cast<intptr_t>(text));
}

uintptr_t hostServiceRequest(uint32_t request, uintptr_t argument) {
    T51HostService service = driverState().hostService;
    // A host that has not handed over its service function yet is simply not asked.
    return service ? service(request, argument) : 0;
}

void progressStart(const char *text) {
    T51ProgressRecord &p = driverState().progress;
    p.job = 1;
    p.percent = 0;
    p.reserved = 0;
    p.fullScale = 100;
    p.text = text;
    hostServiceRequest(T51_SERVICE_PROGRESS, reinterpret_cast<uintptr_t>(&p));
}

void progressSet(int percent) {
    T51ProgressRecord &p = driverState().progress;
    const auto asUnsigned = static_cast<unsigned>(percent);
    p.job = 3;
    p.percent = asUnsigned > 100u ? 100 : static_cast<int32_t>(asUnsigned);
    hostServiceRequest(T51_SERVICE_PROGRESS, reinterpret_cast<uintptr_t>(&p));
}

void progressEnd() {
    T51ProgressRecord &p = driverState().progress;
    p.job = 2;
    hostServiceRequest(T51_SERVICE_PROGRESS, reinterpret_cast<uintptr_t>(&p));
}

int setFlashMode() {
    driverState().flashMode = 1;
    return 0;
}

int clearFlashMode() {
    driverState().flashMode = 0;
    return 0;
}

} // namespace t51
