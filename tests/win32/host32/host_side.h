// The host's side: a real (hidden) main window that takes the driver's messages, the
// HostService callback, and the records the host owns, laid out as in layouts.h.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "layouts.h"

namespace host32 {

struct Notice {
    uint32_t word;
    bool sent; // through SendMessage (waits for the host) rather than posted
    std::string text;
    uint32_t serial[6];
};

class HostSide {
public:
    static constexpr UINT kMessage = WM_APP + 19;

    HostSide();
    // Makes the main window; false with GetLastError's code when that fails.
    bool createWindow(unsigned &error);
    HWND window() const { return window_; }
    // Takes every posted message from this thread's queue.
    void pump();
    std::vector<Notice> notices();
    size_t noticeCount(uint32_t word, bool sent);

    // The records the host owns and hands over in place.
    std::vector<uint8_t> targetRecord = std::vector<uint8_t>(kTargetRecordSize, 0x5A);
    BreakpointRecord *breakpointHead = nullptr;
    uint32_t pc = 0;
    void *activeWindow = nullptr;
    uintptr_t menuVariable = 0;
    uintptr_t updateVariable = 0;
    std::vector<DownloadRange> ranges;

    // What came through HostService.
    RegisterView registerView{};
    int registerViewRequests = 0;
    std::vector<ProgressRecord> progress;
    std::vector<std::string> progressTexts;
    int rangeRequests = 0;
    std::vector<std::string> commands;

    static uintptr_t __cdecl service(uint32_t request, uintptr_t argument);

private:
    static LRESULT CALLBACK windowProc(HWND, UINT, WPARAM, LPARAM);
    HWND window_ = nullptr;
    // Set while pump() dispatches a queued message: what arrives otherwise was sent.
    bool dispatching_ = false;
    std::mutex mutex_;
    std::vector<Notice> notices_;
};

} // namespace host32
