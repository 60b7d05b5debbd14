#include "res/dialog_resources.h"

namespace t51::res {

const DialogLayout *findDialogResource(int id) {
    if (id == kSetupDialog) return &setupDialogResource();
    return panelResource(id);
}

} // namespace t51::res
