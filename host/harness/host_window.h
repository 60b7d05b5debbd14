// The window the host hands to the driver (AG_Init 0x030A). The driver sends it text and
// serial messages and posts the link-loss notice; the harness passes them to a sink.
// Linux: a HostWindowRecord of callbacks. Windows: a real hidden window whose window
// procedure handles the driver's message number.
#pragma once

#include <cstdint>
#include <memory>

namespace t51::host {

class MessageSink {
public:
    virtual ~MessageSink() = default;
    // wParam says what the message is (3, 4, 5, 6, 12); lParam is its pointer or 0.
    virtual void onDriverMessage(uintptr_t wParam, intptr_t lParam) = 0;
};

class HostWindow {
public:
    // The message number the host hands over with AG_Init 0x0311 (WM_APP + 0x51).
    static constexpr unsigned kMessageNumber = 0x8051;

    virtual ~HostWindow() = default;
    // The value for AG_Init 0x030A.
    virtual uintptr_t handle() = 0;
    // Delivers messages that were posted (and on Windows, sent from other threads);
    // waits up to `milliseconds` for one when none is waiting.
    virtual void pump(int milliseconds) = 0;
    // Ends a pump's wait early, from any thread: a run that has ended is noticed at once
    // rather than at the end of the wait.
    virtual void wake() = 0;

    static std::unique_ptr<HostWindow> create(MessageSink &sink);
};

} // namespace t51::host
