// Every control of the driver's eight dialogs (the seven panels and "Target Setup") as the
// dialog manager placed it: inside the window's client area, and each label's text whole
// in its own rectangle in the dialog's font. With a folder named, each window is held on
// screen until <folder>/<title>.go exists, so that the tier can take its screenshot.
#include "checks.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace wincheck {
namespace {

std::string textOf(HWND w) {
    char text[256] = "";
    GetWindowTextA(w, text, sizeof text);
    return text;
}

std::string rectText(const RECT &r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
}

struct LayoutProblems {
    HWND dialog;
    RECT client;
    std::string outside, cut;
    int controls = 0;
};

BOOL CALLBACK inspectControl(HWND child, LPARAM param) {
    auto *p = reinterpret_cast<LayoutProblems *>(param);
    ++p->controls;
    RECT r;
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, p->dialog, reinterpret_cast<POINT *>(&r), 2);
    char cls[32] = "";
    GetClassNameA(child, cls, sizeof cls);
    const std::string name = std::string(cls) + " " + std::to_string(GetDlgCtrlID(child)) + " \"" + textOf(child) + "\"";
    if (r.left < p->client.left || r.top < p->client.top || r.right > p->client.right || r.bottom > p->client.bottom)
        p->outside += " " + name + " at " + rectText(r);
    // A static label shows its text in the dialog's font; wider than its rectangle, the
    // right-aligned text loses its first letters.
    if (_stricmp(cls, "Static") == 0) {
        const std::string text = textOf(child);
        HDC dc = GetDC(child);
        HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(child, WM_GETFONT, 0, 0)));
        SIZE extent{};
        GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &extent);
        SelectObject(dc, old);
        ReleaseDC(child, dc);
        if (extent.cx > r.right - r.left) p->cut += " \"" + text + "\" needs " + std::to_string(extent.cx) + " px of " +
                                                    std::to_string(r.right - r.left);
    }
    return TRUE;
}

void checkLayout(HWND dialog, const std::string &title) {
    LayoutProblems p{dialog, {}, {}, {}};
    GetClientRect(dialog, &p.client);
    RECT units{0, 0, 4, 8};
    MapDialogRect(dialog, &units);
    std::printf("  %s: client %ldx%ld, base units %ldx%ld\n", title.c_str(), p.client.right, p.client.bottom, units.right,
                units.bottom);
    EnumChildWindows(dialog, inspectControl, reinterpret_cast<LPARAM>(&p));
    check(p.controls > 0 && p.outside.empty(),
          title + ": all " + std::to_string(p.controls) + " controls lie inside the client area", p.outside);
    check(p.cut.empty(), title + ": every label's text fits its rectangle", p.cut);
}

std::string fileName(std::string title) {
    for (char &c : title)
        if (c == ' ' || c == '/') c = '_';
    return title;
}

// Keeps the window on screen (its messages dispatched) until the tier's go-file exists.
void hold(const std::string &folder, const std::string &title, const std::function<void()> &pump) {
    if (folder.empty()) return;
    const std::string go = folder + "\\" + fileName(title) + ".go";
    std::printf("HOLD %s until %s\n", title.c_str(), go.c_str());
    std::fflush(stdout);
    for (int waited = 0; waited < 60000 && GetFileAttributesA(go.c_str()) == INVALID_FILE_ATTRIBUTES; waited += 50) {
        pump();
        Sleep(50);
    }
}

} // namespace

int runLayoutCheck(const std::string &dll, int comPort, const std::string &holdFolder) {
    Host host;
    if (!host.load(dll)) return 1;
    host.connect("-S" + std::to_string(comPort) + " -B115200 -O0");
    if (!check(host.menu() != nullptr, "AG_Init 0x0307 hands over the peripheral menu")) return 1;

    for (T51PeripheralMenuEntry *e = host.menu(); e->marker != -1; ++e) {
        e->open(e);
        host.pumpMessages();
        HWND window = static_cast<HWND>(e->descriptor->window);
        if (!check(window && IsWindowVisible(window), std::string("\"") + e->name + "\" opens a visible window")) continue;
        const std::string title = textOf(window);
        checkLayout(window, title);
        hold(holdFolder, title, [&] { host.pumpMessages(); });
        e->descriptor->closeHook(e->descriptor);
    }

    // The modal dialog: looked at from a second thread while its loop runs here.
    std::atomic<bool> seen{false};
    std::thread user([&] {
        HWND dialog = nullptr;
        for (int waited = 0; waited < 15000 && !(dialog = FindWindowA(nullptr, "Target Setup")); waited += 50) Sleep(50);
        if (dialog) {
            Sleep(200); // let the dialog paint before it is measured and shot
            checkLayout(dialog, "Target Setup");
            hold(holdFolder, "Target Setup", [] {});
            seen = true;
        }
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    });
    char options[T51_OPTION_TEXT_SIZE + 8] = "-S5 -B9600 -O0";
    uint8_t record[64] = {};
    char *text = options;
    std::memcpy(record + T51_SETUP_RECORD_TEXT_OFFSET, &text, sizeof text);
    host.exports().dllZi3Cap(1, record);
    user.join();
    check(seen, "\"Target Setup\" dialog shown");
    host.exitDriver();
    return failures() ? 1 : 0;
}

} // namespace wincheck
