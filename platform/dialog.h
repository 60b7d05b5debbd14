// The dialog layer: a small dialog base in place of an application framework.
//
// A Dialog is built from a DialogLayout (res/). It runs modally (doModal) or as a
// modeless top-level window (create). Messages reach the object through one static
// dialog procedure that finds the object of the window and calls its virtual handlers;
// what no handler takes falls through to the default dialog handling.
//
// Backends: dialog_win32.cpp builds real dialogs from the layout in memory;
// dialog_headless.cpp keeps the same controls in memory and lets a "user" (installed by
// the host or a test, see T51DialogUser in tether51/host.h) look at them and act on them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dialog_layout.h"

struct T51DialogUser;
struct T51DialogAccess;

namespace t51 {

// HWND on Windows; elsewhere an opaque pointer to the headless window (T51Dialog).
using WindowHandle = void *;

// Window messages and values the driver handles; numbers as Windows defines them.
inline constexpr unsigned kMsgActivate = 0x0006; // WM_ACTIVATE
inline constexpr unsigned kMsgClose = 0x0010;    // WM_CLOSE
inline constexpr unsigned kMsgCommand = 0x0111;  // WM_COMMAND
inline constexpr unsigned kActivateInactive = 0; // WA_INACTIVE
inline constexpr unsigned kActivateActive = 1;   // WA_ACTIVE
inline constexpr unsigned kActivateClick = 2;    // WA_CLICKACTIVE

// Results of a modal dialog.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kModalFailed = -1; // no dialog could be run

inline constexpr int kNoSelection = -1; // CB_ERR: combo box without a selection

struct ScreenRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

enum class Repaint { No, Yes };

class Dialog {
public:
    explicit Dialog(const DialogLayout *layout);
    virtual ~Dialog();
    Dialog(const Dialog &) = delete;
    Dialog &operator=(const Dialog &) = delete;

    // Runs the dialog modally without a parent window; returns kIdOk, kIdCancel (or the
    // value given to endDialog), or kModalFailed when no dialog can be run.
    int doModal();
    // Creates the modeless top-level window, not yet visible; false when it could not be.
    bool create();

    WindowHandle handle() const { return window_; }
    const DialogLayout *layout() const { return layout_; }

    // Controls.
    void setItemText(int id, const char *text);
    std::string itemText(int id) const;
    void setItemUnsigned(int id, unsigned value); // SetDlgItemInt, unsigned
    // GetDlgItemInt, unsigned and without a success flag: leading blanks are skipped, the
    // decimal digits read up to the first other character; no digits or overflow give 0.
    unsigned itemUnsigned(int id) const;
    int comboAddString(int id, const char *text);  // index of the new item
    int comboSetCurSel(int id, int index);         // index, or kNoSelection (selection cleared)
    int comboGetCurSel(int id) const;              // index, or kNoSelection
    int comboCount(int id) const;

    // Placement and visibility.
    void centerWindow(); // on the screen's work area: no owner window is used
    void moveWindow(int x, int y, int width, int height, Repaint repaint);
    ScreenRect windowRect() const;
    void showWindow();
    void updateWindow();
    void destroyWindow();
    void endDialog(int result);

    intptr_t sendMessage(unsigned message, uintptr_t wParam, intptr_t lParam);

protected:
    // Default initialisation fills the combo lists from the layout; true: focus goes to
    // the first control.
    virtual bool onInitDialog();
    virtual void onOK() { endDialog(kIdOk); }
    virtual void onCancel() { endDialog(kIdCancel); }
    virtual void onActivate(unsigned /*state*/, WindowHandle /*other*/, unsigned /*minimized*/) {}
    // The close box: by default a dialog takes it as Cancel.
    virtual void onClose() { onCancel(); }
    // Called once the window is gone, as the very last thing the layer does with this
    // object, so an override may release the object.
    virtual void onDestroyed() {}

private:
    friend struct DialogDispatch;
    const DialogLayout *layout_;
    WindowHandle window_ = nullptr;
    bool modal_ = false;
};

// Sends a message to a dialog window of this layer (SendMessage) and returns when it has
// been handled.
intptr_t sendDialogMessage(WindowHandle window, unsigned message, uintptr_t wParam, intptr_t lParam);

#if !defined(_WIN32)
// Installs the user that answers modal dialogs and watches modeless windows; null removes
// it. Returns the calls through which the user looks at and acts on dialogs.
const T51DialogAccess *setDialogUser(T51DialogUser *user);
const T51DialogAccess *dialogAccess();
#endif

} // namespace t51
