// PLACEHOLDER until the dialog layer lands.
#include "driver/setup_dialog.h"
namespace t51 {
DialogResult runSetupDialog() { return DialogResult::CouldNotRun; }
} // namespace t51
