/*
 * Plays the host toward the driver: window messages become Notice records, and HostService
 * requests fill the counters, lists and register view that the checks read later. Both ways in are
 * static callbacks without a context pointer, so they reach the object through g_host, which the
 * constructor sets. Posted messages arrive when the window's own thread calls pump(). mutex_
 * guards the notices; the records filled by service() have no lock.
 */
#include "host_side.h"

#include <cstring>

namespace host32 {
namespace {
HostSide *g_host = nullptr; // HostService carries no context: one host per process
} // namespace

HostSide::HostSide() { g_host = this; }

bool HostSide::createWindow(unsigned &error) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = windowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "host32_main";
    RegisterClassA(&wc);
    window_ = CreateWindowExA(0, wc.lpszClassName, "host32", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr,
                              wc.hInstance, nullptr);
    error = window_ ? 0 : static_cast<unsigned>(GetLastError());
    return window_ != nullptr;
}

LRESULT CALLBACK HostSide::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != kMessage || !g_host) return DefWindowProcA(hwnd, message, wParam, lParam);
    // InSendMessage() is false for a message sent from this same thread, so a posted
    // message is told apart by coming through pump()'s dispatch.
    Notice n{static_cast<uint32_t>(wParam), !g_host->dispatching_, {}, {}};
    // The text belongs to the sender, so it is copied while the message is being handled; a null
    // lParam leaves it empty.
    if ((wParam == NoticeText || wParam == NoticeFlashText) && lParam) n.text = reinterpret_cast<const char *>(lParam);
    // The serial block lives only for the length of the message: copy it now.
    if ((wParam == 3 || wParam == 4) && lParam) std::memcpy(n.serial, reinterpret_cast<const void *>(lParam), sizeof n.serial);
    std::lock_guard<std::mutex> lock(g_host->mutex_);
    g_host->notices_.push_back(n);
    return 0;
}

void HostSide::pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        // Messages sent from other threads are delivered inside PeekMessageA, where the flag is
        // still false, so they are recorded as sent.
        dispatching_ = true;
        DispatchMessageA(&msg);
        dispatching_ = false;
    }
}

std::vector<Notice> HostSide::notices() {
    std::lock_guard<std::mutex> lock(mutex_);
    return notices_;
}

size_t HostSide::noticeCount(uint32_t word, bool sent) {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (const auto &notice : notices_) n += notice.word == word && notice.sent == sent;
    return n;
}

uintptr_t __cdecl HostSide::service(uint32_t request, uintptr_t argument) {
    HostSide *h = g_host;
    if (!h) return 0;
    switch (request) {
    case ServiceRegisterView:
        ++h->registerViewRequests;
        if (argument) h->registerView = *reinterpret_cast<const RegisterView *>(argument);
        return 0;
    case ServiceProgress:
        if (argument) {
            const auto *p = reinterpret_cast<const ProgressRecord *>(argument);
            h->progress.push_back(*p);
            // Stored at the same index as the record in progress, because the text behind the
            // driver's pointer may change after this call.
            h->progressTexts.emplace_back(p->text ? p->text : "(null)");
        }
        return 0;
    case ServiceNextRange: {
        ++h->rangeRequests;
        if (h->ranges.empty()) return 0;
        if (argument == 0) return reinterpret_cast<uintptr_t>(h->ranges.data());
        // The driver passes back the pointer it got last, and its distance from the start of the
        // vector gives the index. With three ranges, a pointer to ranges[1] yields ranges[2], and
        // a pointer to ranges[2] yields 0. The vector must not grow during such a walk, as that
        // could move its elements.
        const auto *previous = reinterpret_cast<const DownloadRange *>(argument);
        const size_t next = static_cast<size_t>(previous - h->ranges.data()) + 1;
        return next < h->ranges.size() ? reinterpret_cast<uintptr_t>(&h->ranges[next]) : 0;
    }
    case ServiceCommand:
        if (argument) h->commands.emplace_back(reinterpret_cast<const char *>(argument));
        return 0;
    default:
        return 0;
    }
}

} // namespace host32
