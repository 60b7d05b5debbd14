#include <windows.h>

#include "harness/host_window.h"

namespace t51::host {
namespace {

const char kClassName[] = "tether51HostWindow";

// A hidden message-only window owned by the thread that made it: it takes sent and
// posted messages and needs no display. The driver's SendMessageA from another thread
// (the run thread) is handled only while this thread pumps.
class Win32HostWindow : public HostWindow {
public:
    explicit Win32HostWindow(MessageSink &sink) : sink_(sink) {
        WNDCLASSA wc{};
        wc.lpfnWndProc = &Win32HostWindow::windowProcedure;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = kClassName;
        RegisterClassA(&wc); // fails harmlessly when the class is registered already
        window_ = CreateWindowExA(0, kClassName, "tether51 host", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance,
                                  this);
    }
    ~Win32HostWindow() override {
        if (window_) DestroyWindow(window_);
    }

    uintptr_t handle() override { return reinterpret_cast<uintptr_t>(window_); }

    void pump(int milliseconds) override {
        MSG message;
        if (!PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE) && milliseconds > 0)
            MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(milliseconds), QS_ALLINPUT);
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            // The driver's modeless windows are dialogs: their keys (Tab, Esc) go through
            // the dialog manager, as in any host's loop.
            HWND root = message.hwnd ? GetAncestor(message.hwnd, GA_ROOT) : nullptr;
            if (root && root != window_ && isDialog(root) && IsDialogMessageA(root, &message)) continue;
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }

    // Any message ends MsgWaitForMultipleObjects; WM_NULL does nothing when dispatched.
    void wake() override { PostMessageA(window_, WM_NULL, 0, 0); }

private:
    static bool isDialog(HWND window) {
        char cls[16] = "";
        GetClassNameA(window, cls, sizeof cls);
        return lstrcmpA(cls, "#32770") == 0;
    }
    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_NCCREATE) {
            auto *create = reinterpret_cast<CREATESTRUCTA *>(lParam);
            SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto *self = reinterpret_cast<Win32HostWindow *>(GetWindowLongPtrA(window, GWLP_USERDATA));
        if (self && message == kMessageNumber) {
            self->sink_.onDriverMessage(wParam, lParam);
            return 0;
        }
        return DefWindowProcA(window, message, wParam, lParam);
    }

    MessageSink &sink_;
    HWND window_ = nullptr;
};

} // namespace

std::unique_ptr<HostWindow> HostWindow::create(MessageSink &sink) { return std::make_unique<Win32HostWindow>(sink); }

} // namespace t51::host
