// periph and setup: the driver's windows, shown and answered on the terminal.
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "dbg51/debugger.h"
#include "dbg51/platform.h"

namespace t51::dbg51 {
namespace {

// A pause or a held dialog waits at most this long (ten minutes).
constexpr uint32_t kMaxHold = 600000;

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

// The panel as text: a title line, then one line per row of the window, its pairs left to
// right. The same layout on every platform, whichever way the cells were read.
void Debugger::printPanel(const std::string &title, std::vector<PanelCell> cells) {
    std::stable_sort(cells.begin(), cells.end(), [](const PanelCell &a, const PanelCell &b) {
        return a.row != b.row ? a.row < b.row : a.column < b.column;
    });
    console_.result(title);
    std::string text;
    for (size_t i = 0; i < cells.size(); ++i) {
        char cell[48];
        std::snprintf(cell, sizeof cell, "%10s %-6s", cells[i].label.c_str(), cells[i].value.c_str());
        text += cell;
        if (i + 1 == cells.size() || cells[i + 1].row != cells[i].row) {
            console_.result(text.substr(0, text.find_last_not_of(' ') + 1));
            text.clear();
        }
    }
}

void Debugger::printPanel(T51Dialog *dialog) {
    const char *title = target_.dialogAccess()->title(dialog);
    printPanel(title ? title : "", host::readPanelCells(*target_.dialogAccess(), dialog));
}

bool Debugger::cmdPeriph(const std::vector<std::string> &words, const std::string &line) {
    const T51PeripheralMenuEntry *menu = harness_.peripheralMenu();
    if (menu == nullptr) throw session::notFound("the driver has handed over no peripheral menu");
    // "show" and "close" act on windows that are open (on Windows they stay open after
    // periph NAME until picked again, closed, or dbg51 ends).
    std::string action;
    if (words.size() >= 2 && (lowerCase(words[1]) == "show" || lowerCase(words[1]) == "close")) action = lowerCase(words[1]);
    const std::string name = restAfterWords(line, action.empty() ? 1 : 2);
    if (name.empty() && action.empty()) {
        for (const T51PeripheralMenuEntry *e = menu; e->marker != -1; ++e)
            if (e->name)
                console_.result(std::string("  ") + e->name + (e->descriptor && e->descriptor->window ? " (open)" : ""));
        return true;
    }
    std::vector<T51PeripheralMenuEntry *> entries;
    if (name.empty()) {
        for (const T51PeripheralMenuEntry *e = menu; e->marker != -1; ++e)
            if (e->descriptor && e->descriptor->window) entries.push_back(const_cast<T51PeripheralMenuEntry *>(e));
        if (entries.empty()) console_.note("no peripheral window is open");
    } else {
        std::string error;
        const T51PeripheralMenuEntry *found = findEntry(menu, name, error);
        if (found == nullptr) throw session::notFound(error);
        auto *entry = const_cast<T51PeripheralMenuEntry *>(found);
        if (entry->descriptor == nullptr || entry->open == nullptr)
            throw session::notFound(std::string("the driver offers no window for ") + entry->name);
        if (!action.empty() && entry->descriptor->window == nullptr)
            throw session::notFound(std::string("the ") + entry->name + " window is not open (periph NAME opens it)");
        entries.push_back(entry);
    }
    for (T51PeripheralMenuEntry *entry : entries) {
#if defined(_WIN32)
        if (!periphWindow(entry, action)) return false;
#else
        if (target_.dialogAccess() == nullptr) throw session::refused("periph is not available: the driver offers no headless windows");
        T51PeripheralWindowDescriptor *descriptor = entry->descriptor;
        if (action == "close") {
            descriptor->closeHook(descriptor);
            continue;
        }
        if (action == "show") {
            printPanel(static_cast<T51Dialog *>(descriptor->window));
            continue;
        }
        // Opening the window refreshes it from the target; picking the entry again closes
        // it, as the host's menu would.
        const bool wasOpen = descriptor->window != nullptr;
        if (!wasOpen) entry->open(entry);
        else if (descriptor->updateHook) descriptor->updateHook();
        if (descriptor->window == nullptr) throw session::targetError(std::string("the driver could not open the ") + entry->name + " window");
        printPanel(static_cast<T51Dialog *>(descriptor->window));
        if (!wasOpen) entry->open(entry);
#endif
    }
    return true;
}

void Debugger::refreshPeripheralWindows() {
    const T51PeripheralMenuEntry *menu = harness_.peripheralMenu();
    const T51UpdateAllPeripherals update = harness_.peripheralUpdate();
    if (menu == nullptr || update == nullptr || harness_.linkLost()) return;
    bool anyOpen = false;
    for (const T51PeripheralMenuEntry *e = menu; e->marker != -1; ++e)
        anyOpen = anyOpen || (e->descriptor && e->descriptor->window);
    if (!anyOpen) return;
    update();
    harness_.pump(0);
}

bool Debugger::parseHold(const std::string &milliseconds, const std::string &file, Hold &hold) {
    if (!parseNumber(milliseconds, hold.milliseconds) || hold.milliseconds > kMaxHold)
        throw session::argumentError("bad time '" + milliseconds + "' (0 to " + std::to_string(kMaxHold) + " ms)");
    hold.file = file;
    return true;
}

// Handles window messages (painting, the user's clicks) while nothing else happens.
bool Debugger::holdWindows(const Hold &hold) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(hold.milliseconds);
    for (;;) {
        if (!hold.file.empty() && host::fileExists(hold.file)) return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) break;
        harness_.pump(static_cast<int>(std::min<long long>(left, 50)));
        if (takeInterrupt()) throw session::refused("pause ended by Ctrl-C");
    }
    if (!hold.file.empty()) console_.note(hold.file + " did not appear within " + std::to_string(hold.milliseconds) + " ms");
    return true;
}

bool Debugger::cmdPause(const std::vector<std::string> &words, const std::string &line) {
    if (words.size() < 2) return usage(*findCommand("pause"));
    Hold hold;
    if (!parseHold(words[1], restAfterWords(line, 2), hold)) return false;
    console_.note("pause: handling window messages for " + std::to_string(hold.milliseconds) + " ms" +
                  (hold.file.empty() ? "" : " or until " + hold.file + " exists"));
    return holdWindows(hold);
}

bool Debugger::reconnect(const std::string &what) {
    linkLossShown_ = false;
    harness_.start();
    harness_.breakpoints().remark();
    if (!probeTarget())
        throw session::targetError("no answer from the target monitor " + what);
    return true;
}

bool Debugger::cmdSetup(const std::vector<std::string> &words, const std::string &line) {
    // setup [COMn BAUD [hold MS [FILE]]]
    const bool holds = words.size() >= 5 && lowerCase(words[3]) == "hold";
    if (words.size() != 1 && words.size() != 3 && !holds) return usage(*findCommand("setup"));
    SetupAnswers answers;
    Hold hold;
    if (words.size() >= 3) {
        const std::string port = lowerCase(words[1]);
        uint32_t number = 0;
        if (port.rfind("com", 0) != 0 || !parseNumber(port.substr(3), number) || number < 1 || number > 32)
            throw session::argumentError("bad port '" + words[1] + "' (COM1 to COM32)");
        uint32_t baud = 0;
        if (!parseBaudRate(words[2], baud))
            throw session::argumentError("bad baud rate '" + words[2] + "' (" + baudRateRange() + "); nothing was changed");
        answers.comPort = static_cast<int>(number);
        answers.baudRate = std::to_string(baud);
    }
    if (holds && !parseHold(words[4], restAfterWords(line, 5), hold)) return false;
    const std::string before = harness_.optionText();
#if defined(_WIN32)
    const bool ok = setupWindow(words.size() >= 3 ? &answers : nullptr, hold);
#else
    // The headless dialog is answered at once: there is no window to hold on screen.
    if (target_.dialogUser()) {
        if (words.size() >= 3) target_.dialogUser()->setAnswers(answers);
        else target_.dialogUser()->clearAnswers();
    }
    const bool ok = harness_.runSetup();
    if (target_.dialogUser()) target_.dialogUser()->clearAnswers();
    if (!ok && target_.dialogUser() && target_.dialogUser()->abandoned()) throw session::targetError("setup: the input ended before the dialog was answered");
#endif
    if (!ok) {
        console_.note("setup cancelled: the settings stay " + before);
        return true;
    }
    const std::string after = harness_.optionText();
    console_.note("settings: " + after);
    return reconnect("with the settings " + after);
}

} // namespace t51::dbg51
