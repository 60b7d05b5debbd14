// periph and setup: the driver's windows, shown and answered on the terminal.
#include <cstdio>
#include <map>

#include "dbg51/debugger.h"
#include "res/dialog_resources.h"

namespace t51::dbg51 {
namespace {

const T51PeripheralMenuEntry *findEntry(const T51PeripheralMenuEntry *menu, const std::string &name,
                                        std::string &error) {
    const std::string wanted = lowerCase(name);
    const T51PeripheralMenuEntry *partial = nullptr;
    int partials = 0;
    for (const T51PeripheralMenuEntry *e = menu; e->marker != -1; ++e) {
        if (e->name == nullptr) continue;
        const std::string entry = lowerCase(e->name);
        if (entry == wanted) return e;
        if (entry.find(wanted) != std::string::npos) {
            partial = e;
            ++partials;
        }
    }
    if (partials == 1) return partial;
    error = partials ? "'" + name + "' names more than one panel (type periph for the list)"
                     : "no peripheral panel '" + name + "' (type periph for the list)";
    return nullptr;
}

} // namespace

// A panel is pairs of a label and its read-only value box. The access calls give the
// boxes' texts; the labels carry no id, so their texts come from the same dialog
// resources the driver builds its windows from.
void Debugger::printPanel(T51Dialog *dialog) {
    const T51DialogAccess &access = *dialogAccess_;
    const DialogLayout *layout = res::findDialogResource(access.resourceId(dialog));
    const char *title = access.title(dialog);
    console_.result(title ? title : "");
    std::map<int32_t, std::string> rows; // by the row's y
    T51ControlInfo label{}, box{};
    for (int i = 0; access.control(dialog, i, &label); ++i) {
        if (label.kind != T51_CONTROL_STATIC || !access.control(dialog, i + 1, &box) || box.kind != T51_CONTROL_EDIT)
            continue;
        const char *name = layout && static_cast<size_t>(i) < layout->controls.size() ? layout->controls[i].text : "?";
        const char *value = access.text(dialog, box.id);
        char cell[48];
        std::snprintf(cell, sizeof cell, "%10s %-6s", name, value ? value : "");
        rows[label.y] += cell;
        ++i;
    }
    for (const auto &[y, text] : rows) console_.result(text.substr(0, text.find_last_not_of(' ') + 1));
}

bool Debugger::cmdPeriph(const std::vector<std::string> &, const std::string &line) {
    const T51PeripheralMenuEntry *menu = harness_.peripheralMenu();
    if (menu == nullptr) return fail("the driver has handed over no peripheral menu");
    const std::string name = restAfterWords(line, 1);
    if (name.empty()) {
        for (const T51PeripheralMenuEntry *e = menu; e->marker != -1; ++e)
            if (e->name) console_.result(std::string("  ") + e->name);
        return true;
    }
    std::string error;
    const T51PeripheralMenuEntry *found = findEntry(menu, name, error);
    if (found == nullptr) return fail(error);
    if (dialogAccess_ == nullptr) return fail("periph is not available: the driver offers no headless windows (they are Linux only)");
    auto *entry = const_cast<T51PeripheralMenuEntry *>(found);
    T51PeripheralWindowDescriptor *descriptor = entry->descriptor;
    if (descriptor == nullptr || entry->open == nullptr) return fail(std::string("the driver offers no window for ") + entry->name);

    // Opening the window refreshes it from the target; picking the entry again closes it,
    // as the host's menu would.
    const bool wasOpen = descriptor->window != nullptr;
    if (!wasOpen) entry->open(entry);
    else if (descriptor->updateHook) descriptor->updateHook();
    if (descriptor->window == nullptr) return fail(std::string("the driver could not open the ") + entry->name + " window");
    printPanel(static_cast<T51Dialog *>(descriptor->window));
    if (!wasOpen) entry->open(entry);
    return true;
}

bool Debugger::reconnect(const std::string &what) {
    harness_.start();
    harness_.breakpoints().remark();
    uint8_t sp = 0;
    T51AccessAddress address{T51_ADDRESS(T51_CLASS_DIRECT_DATA, 0x81), 0};
    if (harness_.driver().memAcc(T51_MEM_READ, &sp, &address, 1) != T51_DONE)
        return fail("no answer from the target monitor " + what);
    return true;
}

bool Debugger::cmdSetup(const std::vector<std::string> &words, const std::string &) {
    if (words.size() != 1 && words.size() != 3) return usage(*findCommand("setup"));
    SetupAnswers answers;
    if (words.size() == 3) {
        const std::string port = lowerCase(words[1]);
        uint32_t number = 0;
        if (port.rfind("com", 0) != 0 || !parseNumber(port.substr(3), number) || number < 1 || number > 32)
            return fail("bad port '" + words[1] + "' (COM1 to COM32)");
        uint32_t baud = 0;
        if (!parseNumber(words[2], baud) || baud == 0) return fail("bad baud rate '" + words[2] + "'");
        answers.comPort = static_cast<int>(number);
        answers.baudRate = std::to_string(baud);
    }
    if (dialogUser_) {
        if (words.size() == 3) dialogUser_->setAnswers(answers);
        else dialogUser_->clearAnswers();
    }
    const std::string before = harness_.optionText();
    const bool ok = harness_.runSetup();
    if (dialogUser_) dialogUser_->clearAnswers();
    if (!ok) {
        if (dialogUser_ && dialogUser_->abandoned()) return fail("setup: the input ended before the dialog was answered");
        console_.note("setup cancelled: the settings stay " + before);
        return true;
    }
    const std::string after = harness_.optionText();
    console_.note("settings: " + after);
    return reconnect("with the settings " + after);
}

} // namespace t51::dbg51
