// The driver's dialog resources 100 to 107, kept once as data for both dialog backends.
#pragma once

#include "platform/dialog_layout.h"

namespace t51::res {

inline constexpr int kSetupDialog = 100;
inline constexpr int kUartPanel = 101;
inline constexpr int kSpiPanel = 102;
inline constexpr int kPortsPanel = 103;
inline constexpr int kIapPanel = 104;
inline constexpr int kCcpPanel = 105;
inline constexpr int kAdcPanel = 106;
inline constexpr int kTimerPanel = 107;

// Controls of the setup dialog.
inline constexpr int kComPortCombo = 1000;
inline constexpr int kBaudRateCombo = 1001;

inline constexpr const char *kDialogFont = "MS Sans Serif";
inline constexpr int16_t kDialogFontPoints = 8;
inline constexpr uint32_t kDialogStyle = DialogPopup | DialogCaption | DialogSystemMenu | DialogModalFrame;

// The resource with this id, or null when there is none.
const DialogLayout *findDialogResource(int id);

const DialogLayout &setupDialogResource();
const DialogLayout *panelResource(int id);

} // namespace t51::res
