#include "state/host_link.h"

#include <cstdarg>
#include <cstdio>

#include "state/driver_state.h"

namespace t51 {

int checkLink(DriverState &s) {
    if (s.connected) return 1;
    s.codeCache.release();
    s.link.close();
    postToHost(s.hostWindow, s.hostMessage, T51_MSG_LINK_LOST, 0);
    return 0;
}

void outputText(DriverState &s, const char *format, ...) {
    char text[kOutputTextSize];
    va_list args;
    va_start(args, format);
    // vsnprintf cuts a longer text to the buffer and terminates it.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    const uintptr_t kind = s.flashMode ? T51_MSG_FLASH_TEXT : T51_MSG_TEXT;
    sendToHost(s.hostWindow, s.hostMessage, kind, reinterpret_cast<intptr_t>(text));
}

uintptr_t hostServiceRequest(DriverState &s, uint32_t request, uintptr_t argument) {
    // A host that has not handed over its service function yet is simply not asked.
    return s.hostService ? s.hostService(request, argument) : 0;
}

void progressStart(DriverState &s, const char *text) {
    T51ProgressRecord &p = s.progress;
    p.job = T51_PROGRESS_START;
    p.percent = 0;
    p.reserved = 0;
    p.fullScale = 100;
    p.text = text;
    hostServiceRequest(s, T51_SERVICE_PROGRESS, reinterpret_cast<uintptr_t>(&p));
}

void progressSet(DriverState &s, int percent) {
    T51ProgressRecord &p = s.progress;
    const auto asUnsigned = static_cast<unsigned>(percent);
    p.job = T51_PROGRESS_POSITION;
    p.percent = asUnsigned > 100u ? 100 : static_cast<int32_t>(asUnsigned);
    hostServiceRequest(s, T51_SERVICE_PROGRESS, reinterpret_cast<uintptr_t>(&p));
}

void progressEnd(DriverState &s) {
    T51ProgressRecord &p = s.progress;
    p.job = T51_PROGRESS_END;
    hostServiceRequest(s, T51_SERVICE_PROGRESS, reinterpret_cast<uintptr_t>(&p));
}

} // namespace t51
