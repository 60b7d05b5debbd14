#include "harness/panel_cells.h"

namespace t51::host {

std::vector<PanelCell> readPanelCells(const T51DialogAccess &access, T51Dialog *dialog) {
    std::vector<PanelCell> cells;
    T51ControlInfo label{}, box{};
    for (int i = 0; access.control(dialog, i, &label); ++i) {
        if (label.kind != T51_CONTROL_STATIC || !access.control(dialog, i + 1, &box) || box.kind != T51_CONTROL_EDIT)
            continue;
        // Labels have no id: their texts are reached by their place in the dialog.
        const char *name = access.controlText(dialog, i);
        const char *value = access.text(dialog, box.id);
        cells.push_back({name ? name : "", value ? value : "", label.y, label.x});
        ++i;
    }
    return cells;
}

} // namespace t51::host
