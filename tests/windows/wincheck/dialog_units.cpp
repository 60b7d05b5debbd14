// Expected pixel sizes of dialogs given in dialog units: a probe dialog built from a
// template with the font the driver's resources name gives the dialog base units
// (MapDialogRect), and AdjustWindowRectEx adds caption and frame for the style.
#include "dialog_units.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace wincheck {
namespace {

INT_PTR CALLBACK probeProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

void pushWord(std::vector<WORD> &t, WORD w) { t.push_back(w); }
void pushText(std::vector<WORD> &t, const wchar_t *s) {
    do t.push_back(static_cast<WORD>(*s));
    while (*s++);
}

} // namespace

const DWORD kPanelStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;

DialogSize expectedDialogSize(int cx, int cy) {
    // DLGTEMPLATE, no menu, default class, a title, then the font: 8 point "MS Sans Serif".
    std::vector<WORD> t(sizeof(DLGTEMPLATE) / sizeof(WORD), 0);
    DLGTEMPLATE head{};
    head.style = kPanelStyle;
    head.cdit = 0;
    head.cx = static_cast<short>(cx);
    head.cy = static_cast<short>(cy);
    std::memcpy(t.data(), &head, sizeof head);
    pushWord(t, 0);
    pushWord(t, 0);
    pushText(t, L"probe");
    pushWord(t, 8);
    pushText(t, L"MS Sans Serif");

    DialogSize size;
    HWND probe = CreateDialogIndirectParamA(GetModuleHandleA(nullptr), reinterpret_cast<DLGTEMPLATE *>(t.data()),
                                            nullptr, probeProc, 0);
    if (!probe) return size;
    RECT base{0, 0, 4, 8};
    MapDialogRect(probe, &base);
    size.baseX = base.right;
    size.baseY = base.bottom;
    RECT r{0, 0, cx, cy};
    MapDialogRect(probe, &r);
    size.clientWidth = r.right - r.left;
    size.clientHeight = r.bottom - r.top;
    AdjustWindowRectEx(&r, kPanelStyle & ~DS_SETFONT, FALSE, WS_EX_DLGMODALFRAME);
    size.width = r.right - r.left;
    size.height = r.bottom - r.top;
    DestroyWindow(probe);
    size.valid = true;
    return size;
}

int printDialogSize(int cx, int cy) {
    const DialogSize s = expectedDialogSize(cx, cy);
    if (!s.valid) {
        std::printf("FAIL probe dialog could not be created\n");
        return 1;
    }
    std::printf("SIZE %d %d client %d %d base %d %d\n", s.width, s.height, s.clientWidth, s.clientHeight, s.baseX,
                s.baseY);
    return 0;
}

} // namespace wincheck
