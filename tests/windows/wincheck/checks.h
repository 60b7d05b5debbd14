// The two checks the Windows tier runs with wincheck.exe.
#pragma once

#include <string>

#include "host.h"

namespace wincheck {

// The driver through its exports over "\\.\COMn": download, memory classes, a step, exit.
int runDriverCheck(const std::string &dll, int comPort, const std::string &hexFile);

// The driver's real windows from the inside: the Ports and Timer panels (box ids, styles,
// labels, placement, update, activation) and the modal "Target Setup" dialog (lists,
// shown settings, OK with a typed rate). dbg51.exe puts the same windows on screen for
// the screenshots.
int runWindowsCheck(const std::string &dll, int comPort);

// Every control of the seven panels and "Target Setup" inside its window, every label
// whole; with `holdFolder`, each window stays on screen until <folder>/<title>.go exists.
int runLayoutCheck(const std::string &dll, int comPort, const std::string &holdFolder);

// Prints the expected outer size in pixels of a dialog of cx x cy dialog units with the
// pop-up, caption, system-menu, modal-frame style and 8-point "MS Sans Serif".
int printDialogSize(int cx, int cy);

} // namespace wincheck
