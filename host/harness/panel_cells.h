// A peripheral panel as pairs of a label and the read-only box that shows its value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tether51/host.h"

namespace t51::host {

struct PanelCell {
    std::string label, value;
    int32_t row = 0, column = 0; // where the label sits: its top and left edge
};

// Reads a headless panel through the dialog access calls alone: each label followed in
// the dialog's order by an edit box makes a cell, in that order, placed in dialog units.
std::vector<PanelCell> readPanelCells(const T51DialogAccess &access, T51Dialog *dialog);

} // namespace t51::host
