// The modal "Target Setup" dialog for COM port and baud rate.
#pragma once

namespace t51 {

enum class DialogResult { Ok, Cancel, CouldNotRun };

// Runs the dialog over the settings in the driver state; on Ok the settings hold the
// dialog's values.
DialogResult runSetupDialog();

} // namespace t51
