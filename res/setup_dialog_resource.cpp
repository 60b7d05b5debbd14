// Resource 100, "Target Setup": COM port and baud rate.
#include <array>

#include "res/dialog_resources.h"

namespace t51::res {
namespace {

constexpr std::array<const char *, 32> kComPorts = {
    "COM1",  "COM2",  "COM3",  "COM4",  "COM5",  "COM6",  "COM7",  "COM8",  "COM9",  "COM10", "COM11",
    "COM12", "COM13", "COM14", "COM15", "COM16", "COM17", "COM18", "COM19", "COM20", "COM21", "COM22",
    "COM23", "COM24", "COM25", "COM26", "COM27", "COM28", "COM29", "COM30", "COM31", "COM32"};

constexpr std::array<const char *, 7> kBaudRates = {"2400", "4800", "9600", "19200", "38400", "57600", "115200"};

// The combo heights include their dropped-down lists.
const std::array<ControlLayout, 7> kControls = {{
    {kNoControlId, ControlKind::GroupBox, "Comm Port Settings", 10, 5, 122, 63, 0, {}},
    {kNoControlId, ControlKind::StaticText, "COM Port", 13, 25, 38, 8, StyleTextRight, {}},
    {kComPortCombo, ControlKind::ComboBox, "", 55, 23, 66, 85, StyleDropDownList | StyleVerticalScroll | StyleTabStop,
     kComPorts},
    {kNoControlId, ControlKind::StaticText, "Baudrate", 13, 40, 38, 8, StyleTextRight, {}},
    {kBaudRateCombo, ControlKind::ComboBox, "", 55, 38, 66, 95, StyleDropDown | StyleVerticalScroll | StyleTabStop,
     kBaudRates},
    {1, ControlKind::PushButton, "OK", 7, 75, 50, 14, StyleDefaultButton | StyleTabStop, {}},
    {2, ControlKind::PushButton, "Cancel", 82, 75, 50, 14, StyleTabStop, {}},
}};

const DialogLayout kSetupDialogLayout = {
    kSetupDialog, "Target Setup", 139, 96, kDialogFont, kDialogFontPoints, kDialogStyle, kControls};

} // namespace

const DialogLayout &setupDialogResource() { return kSetupDialogLayout; }

} // namespace t51::res
