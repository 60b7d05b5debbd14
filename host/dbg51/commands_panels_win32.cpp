// periph and setup on Windows: the driver's windows are real. A panel stays open, as in
// the host's IDE, and is printed from its own controls; the Target Setup dialog runs
// modally and is answered, when the command gives the answers, from a timer on its loop.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dbg51/debugger.h"
#include "harness/driver_library.h"

namespace t51::dbg51 {
namespace {

constexpr int kComPortCombo = 1000;
constexpr int kBaudRateCombo = 1001;
constexpr UINT kAnswerTick = 50; // ms between looks for the setup dialog
const char kSetupTitle[] = "Target Setup";

std::string windowText(HWND window) {
    char text[256] = "";
    GetWindowTextA(window, text, sizeof text);
    return text;
}

bool hasClass(HWND window, const char *name) {
    char cls[64] = "";
    GetClassNameA(window, cls, sizeof cls);
    return lstrcmpiA(cls, name) == 0;
}

// The setup dialog of this thread (the modal loop runs here), not a namesake elsewhere.
BOOL CALLBACK findSetupDialog(HWND window, LPARAM found) {
    if (!IsWindowVisible(window) || windowText(window) != kSetupTitle) return TRUE;
    *reinterpret_cast<HWND *>(found) = window;
    return FALSE;
}

// The scripted user of one setup: it waits for the dialog to appear, says what the
// dialog shows, keeps it on screen for the hold, then makes its choices and presses OK.
struct SetupAnswerer {
    SetupAnswers answers;
    Hold hold;
    Console *console = nullptr;
    HWND dialog = nullptr;
    ULONGLONG shownAt = 0;
    bool done = false;
};
// A thread timer's procedure has no context: the one setup in progress.
SetupAnswerer *answering = nullptr;

bool holdOver(const SetupAnswerer &a) {
    if (!a.hold.file.empty() && host::fileExists(a.hold.file)) return true;
    return GetTickCount64() - a.shownAt >= a.hold.milliseconds;
}

void CALLBACK onAnswerTick(HWND, UINT, UINT_PTR, DWORD) {
    SetupAnswerer *a = answering;
    if (a == nullptr || a->done) return;
    if (a->dialog == nullptr) {
        EnumThreadWindows(GetCurrentThreadId(), &findSetupDialog, reinterpret_cast<LPARAM>(&a->dialog));
        if (a->dialog == nullptr) return;
        a->shownAt = GetTickCount64();
        const std::string port = windowText(GetDlgItem(a->dialog, kComPortCombo));
        a->console->result(std::string(kSetupTitle) + ": COM Port " + (port.empty() ? "(none)" : port) + ", Baudrate " +
                           windowText(GetDlgItem(a->dialog, kBaudRateCombo)));
        if (a->hold.milliseconds)
            a->console->note("the Target Setup dialog is on screen for up to " + std::to_string(a->hold.milliseconds) +
                             " ms" + (a->hold.file.empty() ? "" : " or until " + a->hold.file + " exists"));
    }
    if (!holdOver(*a)) return;
    if (!a->hold.file.empty() && !host::fileExists(a->hold.file))
        a->console->note(a->hold.file + " did not appear within " + std::to_string(a->hold.milliseconds) + " ms");
    a->done = true;
    // As a person would: pick the port in the list, type the rate, press OK.
    if (a->answers.comPort)
        SendDlgItemMessageA(a->dialog, kComPortCombo, CB_SETCURSEL, static_cast<WPARAM>(*a->answers.comPort - 1), 0);
    if (a->answers.baudRate) SetDlgItemTextA(a->dialog, kBaudRateCombo, a->answers.baudRate->c_str());
    const int button = a->answers.confirm ? IDOK : IDCANCEL;
    PostMessageA(a->dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(a->dialog, button)));
}

} // namespace

// The panel's controls in their order: each label (static text) followed by its value box
// (edit); the texts are what the window shows.
bool Debugger::printPanelWindow(void *handle) {
    HWND window = static_cast<HWND>(handle);
    if (!IsWindow(window)) throw session::targetError("the peripheral window has gone");
    std::vector<PanelCell> cells;
    HWND label = nullptr;
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (hasClass(child, "Static")) {
            label = child;
            continue;
        }
        if (label && hasClass(child, "Edit")) {
            RECT r;
            GetWindowRect(label, &r);
            MapWindowPoints(nullptr, window, reinterpret_cast<POINT *>(&r), 2);
            cells.push_back({windowText(label), windowText(child), r.top, r.left});
        }
        label = nullptr;
    }
    printPanel(windowText(window), std::move(cells));
    return true;
}

bool Debugger::periphWindow(T51PeripheralMenuEntry *entry, const std::string &action) {
    T51PeripheralWindowDescriptor *descriptor = entry->descriptor;
    const std::string name = entry->name;
    if (action == "show") return printPanelWindow(descriptor->window);
    if (descriptor->window != nullptr) {
        // Picking the entry of an open window closes it, as the host's menu does;
        // "close" goes through the close hook, as the driver's exit does.
        const std::string title = windowText(static_cast<HWND>(descriptor->window));
        if (action == "close") descriptor->closeHook(descriptor);
        else entry->open(entry);
        harness_.pump(0);
        if (descriptor->window != nullptr) throw session::targetError("the " + title + " window did not close");
        console_.note("closed the " + title + " window");
        return true;
    }
    // The open function makes, places, shows and refreshes the window; pumping lets it
    // paint before its boxes are read.
    entry->open(entry);
    harness_.pump(0);
    if (descriptor->window == nullptr) throw session::targetError("the driver could not open the " + name + " window");
    if (!printPanelWindow(descriptor->window)) return false;
    console_.note("the window stays open; periph " + name + " again closes it");
    return true;
}

bool Debugger::setupWindow(const SetupAnswers *answers, const Hold &hold) {
    SetupAnswerer answerer;
    UINT_PTR timer = 0;
    if (answers) {
        answerer.answers = *answers;
        answerer.hold = hold;
        answerer.console = &console_;
        answering = &answerer;
        // A thread timer: the dialog's modal loop dispatches its ticks on this thread.
        timer = SetTimer(nullptr, 0, kAnswerTick, &onAnswerTick);
        if (timer == 0) {
            answering = nullptr;
            throw session::targetError("setup: cannot start the timer that answers the dialog");
        }
    } else {
        console_.note("the Target Setup dialog is open: choose and press OK or Cancel");
    }
    const bool ok = harness_.runSetup();
    if (timer) KillTimer(nullptr, timer);
    answering = nullptr;
    if (answers && !answerer.done) throw session::targetError("setup: the Target Setup dialog did not appear");
    return ok;
}

} // namespace t51::dbg51
