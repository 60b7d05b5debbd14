// Win32 dialogs built in memory from the layouts of res/: a DLGTEMPLATE per dialog,
// run modally with DialogBoxIndirectParam or created modeless with
// CreateDialogIndirectParam, both without a parent window.
#include <windows.h>

#include <cstring>
#include <vector>

#include "platform/dialog.h"

namespace t51 {
namespace {

DWORD dialogWindowStyle(uint32_t style) {
    DWORD s = DS_SETFONT;
    if (style & DialogPopup) s |= WS_POPUP;
    if (style & DialogCaption) s |= WS_CAPTION;
    if (style & DialogSystemMenu) s |= WS_SYSMENU;
    if (style & DialogModalFrame) s |= DS_MODALFRAME;
    if (style & DialogVisible) s |= WS_VISIBLE;
    return s;
}

DWORD controlWindowStyle(const ControlLayout &c) {
    const uint32_t st = c.style;
    DWORD s = WS_CHILD | WS_VISIBLE;
    if (st & StyleTabStop) s |= WS_TABSTOP;
    if (st & StyleGroup) s |= WS_GROUP;
    if (st & StyleBorder) s |= WS_BORDER;
    if (st & StyleVerticalScroll) s |= WS_VSCROLL;
    switch (c.kind) {
    case ControlKind::GroupBox: s |= BS_GROUPBOX; break;
    case ControlKind::PushButton: s |= (st & StyleDefaultButton) ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON; break;
    case ControlKind::StaticText:
        if (st & StyleTextRight) s |= SS_RIGHT;
        else if (st & StyleTextCentered) s |= SS_CENTER;
        else s |= SS_LEFT;
        if (st & StyleVerticalCenter) s |= SS_CENTERIMAGE;
        break;
    case ControlKind::Edit:
        if (st & StyleTextCentered) s |= ES_CENTER;
        if (st & StyleReadOnly) s |= ES_READONLY;
        if (st & StyleAutoHorizontalScroll) s |= ES_AUTOHSCROLL;
        break;
    case ControlKind::ComboBox:
        if (st & StyleDropDownList) s |= CBS_DROPDOWNLIST;
        else if (st & StyleDropDown) s |= CBS_DROPDOWN;
        break;
    }
    return s;
}

WORD classAtom(ControlKind kind) {
    switch (kind) {
    case ControlKind::GroupBox:
    case ControlKind::PushButton: return 0x0080; // button
    case ControlKind::Edit: return 0x0081;
    case ControlKind::StaticText: return 0x0082;
    case ControlKind::ComboBox: return 0x0085;
    }
    return 0x0082;
}

// Writes a DLGTEMPLATE and its items; the system wants it DWORD-aligned, each item too.
class TemplateWriter {
public:
    void word(WORD w) { bytes_.insert(bytes_.end(), reinterpret_cast<const uint8_t *>(&w), reinterpret_cast<const uint8_t *>(&w) + 2); }
    void dword(DWORD d) {
        word(LOWORD(d));
        word(HIWORD(d));
    }
    void text(const char *s) {
        for (; s && *s; ++s) word(static_cast<unsigned char>(*s)); // the texts are ASCII
        word(0);
    }
    void align() {
        while (bytes_.size() % 4) bytes_.push_back(0);
    }
    std::vector<DWORD> finish() const {
        std::vector<DWORD> out((bytes_.size() + 3) / 4);
        std::memcpy(out.data(), bytes_.data(), bytes_.size());
        return out;
    }

private:
    std::vector<uint8_t> bytes_;
};

std::vector<DWORD> buildTemplate(const DialogLayout &layout) {
    TemplateWriter w;
    w.dword(dialogWindowStyle(layout.style));
    w.dword(0); // extended style
    w.word(static_cast<WORD>(layout.controls.size()));
    w.word(0);
    w.word(0);
    w.word(static_cast<WORD>(layout.width));
    w.word(static_cast<WORD>(layout.height));
    w.word(0); // no menu
    w.word(0); // the standard dialog class
    w.text(layout.title);
    w.word(static_cast<WORD>(layout.fontPointSize));
    w.text(layout.fontName);
    for (const ControlLayout &c : layout.controls) {
        w.align();
        w.dword(controlWindowStyle(c));
        w.dword(0);
        w.word(static_cast<WORD>(c.x));
        w.word(static_cast<WORD>(c.y));
        w.word(static_cast<WORD>(c.width));
        w.word(static_cast<WORD>(c.height));
        w.word(static_cast<WORD>(c.id)); // "no id" is 0xFFFF
        w.word(0xFFFF);
        w.word(classAtom(c.kind));
        w.text(c.text);
        w.word(0); // no creation data
    }
    return w.finish();
}

HINSTANCE moduleInstance() {
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&moduleInstance), &module);
    return module;
}

HWND hwndOf(WindowHandle handle) { return static_cast<HWND>(handle); }

} // namespace

// The one dialog procedure: finds the object of the window and calls its handlers.
struct DialogDispatch {
    static INT_PTR CALLBACK proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_INITDIALOG) {
            auto *dialog = reinterpret_cast<Dialog *>(lParam);
            SetWindowLongPtrA(hwnd, DWLP_USER, lParam);
            dialog->window_ = hwnd;
            // A modal dialog without an owner would sit at the screen's corner.
            if (dialog->modal_) dialog->centerWindow();
            return dialog->onInitDialog() ? TRUE : FALSE;
        }
        auto *dialog = reinterpret_cast<Dialog *>(GetWindowLongPtrA(hwnd, DWLP_USER));
        if (dialog == nullptr) return FALSE;
        switch (message) {
        case WM_COMMAND:
            if (HIWORD(wParam) != BN_CLICKED) return FALSE;
            if (LOWORD(wParam) == IDOK) {
                dialog->onOK();
                return TRUE;
            }
            if (LOWORD(wParam) == IDCANCEL) {
                dialog->onCancel();
                return TRUE;
            }
            return FALSE;
        case WM_ACTIVATE:
            // The dialog manager's own handling (keeping the focus) follows when we return.
            dialog->onActivate(LOWORD(wParam), reinterpret_cast<WindowHandle>(lParam), HIWORD(wParam));
            return FALSE;
        case WM_CLOSE:
            // The handler may destroy the window and release the object: touch neither after.
            dialog->onClose();
            return TRUE;
        case WM_NCDESTROY:
            SetWindowLongPtrA(hwnd, DWLP_USER, 0);
            dialog->window_ = nullptr;
            if (!dialog->modal_) dialog->onDestroyed(); // last: it may release the object
            return FALSE;
        default: return FALSE;
        }
    }
};

Dialog::Dialog(const DialogLayout *layout) : layout_(layout) {}

Dialog::~Dialog() {
    if (HWND hwnd = hwndOf(window_)) {
        // The object is going: no message of the dying window may reach it.
        SetWindowLongPtrA(hwnd, DWLP_USER, 0);
        window_ = nullptr;
        DestroyWindow(hwnd);
    }
}

int Dialog::doModal() {
    if (layout_ == nullptr || window_ != nullptr) return kModalFailed;
    const std::vector<DWORD> tmpl = buildTemplate(*layout_);
    modal_ = true;
    const INT_PTR result = DialogBoxIndirectParamA(moduleInstance(), reinterpret_cast<LPCDLGTEMPLATEA>(tmpl.data()),
                                                   nullptr, &DialogDispatch::proc, reinterpret_cast<LPARAM>(this));
    modal_ = false;
    window_ = nullptr;
    return result == -1 ? kModalFailed : static_cast<int>(result);
}

bool Dialog::create() {
    if (layout_ == nullptr || window_ != nullptr) return false;
    const std::vector<DWORD> tmpl = buildTemplate(*layout_);
    HWND hwnd = CreateDialogIndirectParamA(moduleInstance(), reinterpret_cast<LPCDLGTEMPLATEA>(tmpl.data()), nullptr,
                                           &DialogDispatch::proc, reinterpret_cast<LPARAM>(this));
    window_ = hwnd;
    return hwnd != nullptr;
}

bool Dialog::onInitDialog() {
    for (const ControlLayout &c : layout_->controls)
        for (const char *item : c.listItems) comboAddString(c.id, item);
    return true;
}

void Dialog::setItemText(int id, const char *text) { SetDlgItemTextA(hwndOf(window_), id, text); }

std::string Dialog::itemText(int id) const {
    char text[256] = {};
    GetDlgItemTextA(hwndOf(window_), id, text, sizeof text);
    return text;
}

void Dialog::setItemUnsigned(int id, unsigned value) { SetDlgItemInt(hwndOf(window_), id, value, FALSE); }

unsigned Dialog::itemUnsigned(int id) const { return GetDlgItemInt(hwndOf(window_), id, nullptr, FALSE); }

int Dialog::comboAddString(int id, const char *text) {
    return static_cast<int>(SendDlgItemMessageA(hwndOf(window_), id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)));
}

int Dialog::comboSetCurSel(int id, int index) {
    return static_cast<int>(SendDlgItemMessageA(hwndOf(window_), id, CB_SETCURSEL, static_cast<WPARAM>(index), 0));
}

int Dialog::comboGetCurSel(int id) const {
    return static_cast<int>(SendDlgItemMessageA(hwndOf(window_), id, CB_GETCURSEL, 0, 0));
}

int Dialog::comboCount(int id) const {
    return static_cast<int>(SendDlgItemMessageA(hwndOf(window_), id, CB_GETCOUNT, 0, 0));
}

void Dialog::centerWindow() {
    HWND hwnd = hwndOf(window_);
    RECT r;
    if (hwnd == nullptr || !GetWindowRect(hwnd, &r)) return;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (!GetMonitorInfoA(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor)) return;
    const RECT &work = monitor.rcWork;
    const int x = work.left + ((work.right - work.left) - (r.right - r.left)) / 2;
    const int y = work.top + ((work.bottom - work.top) - (r.bottom - r.top)) / 2;
    SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Dialog::moveWindow(int x, int y, int width, int height, Repaint repaint) {
    MoveWindow(hwndOf(window_), x, y, width, height, repaint == Repaint::Yes ? TRUE : FALSE);
}

ScreenRect Dialog::windowRect() const {
    RECT r{};
    GetWindowRect(hwndOf(window_), &r);
    return {r.left, r.top, r.right, r.bottom};
}

void Dialog::showWindow() { ShowWindow(hwndOf(window_), SW_SHOW); }

void Dialog::updateWindow() { UpdateWindow(hwndOf(window_)); }

void Dialog::destroyWindow() {
    // WM_NCDESTROY may release this object: nothing follows the call.
    if (HWND hwnd = hwndOf(window_)) DestroyWindow(hwnd);
}

void Dialog::endDialog(int result) { EndDialog(hwndOf(window_), result); }

intptr_t Dialog::sendMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
    return SendMessageA(hwndOf(window_), message, wParam, lParam);
}

intptr_t sendDialogMessage(WindowHandle window, unsigned message, uintptr_t wParam, intptr_t lParam) {
    return SendMessageA(hwndOf(window), message, wParam, lParam);
}

} // namespace t51
