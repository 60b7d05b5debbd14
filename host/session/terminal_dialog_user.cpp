#include "session/terminal_dialog_user.h"

#include "program/mcs51/baud.h"
#include "session/text.h"

namespace t51::session {

using program::mcs51::baudRateRange;
using program::mcs51::parseBaudRate;

namespace {
constexpr int kSetupDialog = 100;
constexpr int kComPortCombo = 1000;
constexpr int kBaudRateCombo = 1001;
} // namespace

TerminalDialogUser::TerminalDialogUser(Ask ask, Say say) : ask_(std::move(ask)), say_(std::move(say)) {
    record_.self = this;
    record_.user.runModal = &TerminalDialogUser::runModal;
    record_.user.windowCreated = nullptr;
    record_.user.windowDestroyed = nullptr;
}

int findListItem(const T51DialogAccess &access, T51Dialog *dialog, int id, const std::string &text) {
    const int count = access.listCount(dialog, id);
    for (int i = 0; i < count; ++i) {
        const char *item = access.listItem(dialog, id, i);
        if (item && lowerCase(item) == lowerCase(text)) return i;
    }
    return -1;
}

void TerminalDialogUser::runModal(T51DialogUser *user, const T51DialogAccess *access, T51Dialog *dialog) {
    reinterpret_cast<Record *>(user)->self->answer(*access, dialog);
}

void TerminalDialogUser::answer(const T51DialogAccess &access, T51Dialog *dialog) {
    abandoned_ = false;
    // Only the setup dialog (resource 100) is modal; anything else is closed as the close
    // box would.
    if (access.resourceId(dialog) != kSetupDialog) {
        access.sendMessage(dialog, T51_WM_CLOSE, 0, 0);
        return;
    }
    const char *title = access.title(dialog);
    const char *port = access.text(dialog, kComPortCombo);
    const char *baud = access.text(dialog, kBaudRateCombo);
    const std::string currentPort = port && *port ? port : "(none)";
    const std::string currentBaud = baud ? baud : "";

    if (answers_) {
        if (answers_->comPort) access.choose(dialog, kComPortCombo, *answers_->comPort - 1);
        if (answers_->baudRate) access.typeText(dialog, kBaudRateCombo, answers_->baudRate->c_str());
        access.click(dialog, answers_->confirm ? T51_IDOK : T51_IDCANCEL);
        return;
    }

    say_(std::string(title ? title : "Target Setup") + ": COM Port " + currentPort + ", Baudrate " + currentBaud);
    std::string answer;
    for (;;) {
        if (!ask_("COM Port [" + currentPort + "]: ", answer)) {
            abandoned_ = true;
            access.click(dialog, T51_IDCANCEL);
            return;
        }
        answer = restAfterWords(answer, 0);
        if (answer.empty()) break;
        const int index = findListItem(access, dialog, kComPortCombo, answer);
        if (index >= 0 && access.choose(dialog, kComPortCombo, index)) break;
        say_("pick one of COM1 to COM" + std::to_string(access.listCount(dialog, kComPortCombo)));
    }
    for (;;) {
        if (!ask_("Baudrate [" + currentBaud + "]: ", answer)) {
            abandoned_ = true;
            access.click(dialog, T51_IDCANCEL);
            return;
        }
        answer = restAfterWords(answer, 0);
        if (answer.empty()) break;
        uint32_t baud = 0;
        if (parseBaudRate(answer, baud)) {
            access.typeText(dialog, kBaudRateCombo, std::to_string(baud).c_str());
            break;
        }
        say_("a baud rate from " + baudRateRange());
    }
    if (!ask_("OK or Cancel [OK]: ", answer)) {
        abandoned_ = true;
        access.click(dialog, T51_IDCANCEL);
        return;
    }
    answer = lowerCase(restAfterWords(answer, 0));
    access.click(dialog, answer.empty() || answer == "ok" || answer == "y" || answer == "yes" ? T51_IDOK : T51_IDCANCEL);
}

} // namespace t51::session
