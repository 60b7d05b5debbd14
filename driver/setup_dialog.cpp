// The modal "Target Setup" dialog: COM port and baud rate of the link.
#include "driver/setup_dialog.h"

#include "driver/driver_instance.h"
#include "platform/dialog.h"
#include "res/dialog_resources.h"

namespace t51 {
namespace {

class SetupDialog final : public Dialog {
public:
    SetupDialog() : Dialog(&res::setupDialogResource()) {}

protected:
    bool OnInitDialog() {
        Dialog::onInitDialog(); // fills both lists
        const DriverState &s = driverState();
        // A port outside the list (1 to 32) leaves it without a selection.
        const int ports = comboCount(res::kComPortCombo);
        comboSetCurSel(res::kComPortCombo, s.comPort >= 1 && s.comPort <= ports ? s.comPort - 1 : kNoSelection);
        setItemUnsigned(res::kBaudRateCombo, static_cast<unsigned>(s.baudRate));
        return true;
    }

    void OnOK() {
        DriverState &s = driverState();
        // Any number is taken, offered by the list or not; text that does not convert gives 0.
        s.baudRate = static_cast<int>(itemUnsigned(res::kBaudRateCombo));
        // Without a selection the index is -1 and the port becomes 0.
        s.comPort = comboGetCurSel(res::kComPortCombo) + 1;
        Dialog::onOK();
    }

    bool onInitDialog() override { return OnInitDialog(); }
    void onOK() override { OnOK(); }
    // Cancel and the close box keep the base handling: the dialog ends, the settings stay.
};

} // namespace

DialogResult runSetupDialog() {
    SetupDialog dialog;
    switch (dialog.doModal()) {
    case kIdOk: return DialogResult::Ok;
    case kModalFailed: return DialogResult::CouldNotRun;
    default: return DialogResult::Cancel;
    }
}

} // namespace t51
