// The two checks the Windows tier runs with wincheck.exe.
#pragma once

#include <string>

#include "host.h"

namespace wincheck {

// The driver through its exports over "\\.\COMn": download, memory classes, a step, exit.
int runDriverCheck(const std::string &dll, int comPort, const std::string &hexFile);

// The driver's real windows: the Ports and Timer panels and the modal "Target Setup"
// dialog. Prints "READY" once all three are on screen, then waits for goFile to appear
// before it answers the setup dialog, so that the caller can take its screenshots.
int runWindowsCheck(const std::string &dll, int comPort, const std::string &goFile);

// Prints the expected outer size in pixels of a dialog of cx x cy dialog units with the
// pop-up, caption, system-menu, modal-frame style and 8-point "MS Sans Serif".
int printDialogSize(int cx, int cy);

} // namespace wincheck
