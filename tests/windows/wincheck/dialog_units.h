// Dialog units to pixels for the driver's dialogs (8-point "MS Sans Serif").
#pragma once

#include <windows.h>

namespace wincheck {

struct DialogSize {
    bool valid = false;
    int width = 0, height = 0;             // outer window size with caption and frame
    int clientWidth = 0, clientHeight = 0; // the dialog units mapped to pixels
    int baseX = 0, baseY = 0;              // dialog base units of the font
};

// The style every dialog resource of the driver carries.
extern const DWORD kPanelStyle;

DialogSize expectedDialogSize(int cx, int cy);

} // namespace wincheck
