#include "dap/session.h"

#include <algorithm>
#include <cstdio>

#include "program/intel_hex.h"
#include "program/mcs51/number.h"
#include "program/map_file.h"

namespace t51::dap {

TargetSession::TargetSession(SessionEvents &events, const session::ToolPaths &defaults)
    : events_(events), defaults_(defaults), target_(*this), harness_(target_.harness()) {}

TargetSession::~TargetSession() { close(); }

bool TargetSession::open(const LaunchArguments &arguments, std::string &error) {
    if (arguments.port == "sim") {
        const std::string sim51 = arguments.sim51.empty() ? defaults_.sim51 : arguments.sim51;
        std::vector<std::string> options;
        if (arguments.simBaud) options = {"--baud", std::to_string(arguments.simBaud)};
        // A board that is downloaded to starts empty; otherwise it holds the program.
        const bool downloads = arguments.download.value_or(false);
        board_ = session::startSimulator(sim51, downloads ? std::string() : arguments.program, {}, error, options);
    } else {
        board_ = session::openSerialBoard(arguments.port, error);
    }
    if (!board_) return false;
    deviceLabel_ = board_->device();
    // The driver's windows are headless here: nobody can answer a modal dialog, so the
    // user cancels it, and the panels can be read.
    try {
        target_.connect({arguments.driver.empty() ? defaults_.driver : arguments.driver, board_->comNumber(),
                         arguments.baud, board_->device()},
                        [](const std::string &, std::string &) { return false; },
                        [this](const std::string &line) { events_.driverText(line, false); });
    } catch (const session::Error &failure) {
        error = failure.message;
        return false;
    }
    return true;
}

void TargetSession::loadLabels(const std::string &hexPath) {
    const std::string map = program::mapFileFor(hexPath);
    if (map.empty() || !host::fileExists(map)) return;
    program::MapSymbols read = program::readMapFile(map);
    labels_ = std::move(read.all);
    codeLabels_ = std::move(read.code);
}

std::string TargetSession::labelAt(uint32_t codeAddress) const {
    for (const auto &[name, address] : codeLabels_)
        if (address == (codeAddress & 0xFFFF)) return name;
    return {};
}

bool TargetSession::download(const std::string &hexPath, std::string &error) {
    program::HexImage image;
    program::HexError hexError;
    if (!program::readIntelHexFile(hexPath, image, hexError)) {
        error = hexError.message + "; nothing was sent";
        return false;
    }
    if (image.ranges.empty()) {
        error = hexPath + " holds no data to download";
        return false;
    }
    // The launch request words a failed download its own way, so the message goes back as text.
    try {
        const uint32_t verified = target_.download(image);
        events_.driverText("verified " + std::to_string(verified) + " bytes", true);
        target_.reset();
    } catch (const session::Error &failure) {
        error = failure.message;
        return false;
    }
    return true;
}

bool TargetSession::readMemory(uint8_t memoryClass, uint32_t offset, uint8_t *bytes, uint32_t count,
                               std::string &error) {
    return target_.readMemory(memoryClass, offset, bytes, count, error);
}

bool TargetSession::writeMemory(uint8_t memoryClass, uint32_t offset, const uint8_t *bytes, uint32_t count,
                                std::string &error) {
    return target_.writeMemory(memoryClass, offset, bytes, count, error);
}

std::vector<host::RegisterValue> TargetSession::registers() {
    if (!harness_.registers().available()) return {};
    return harness_.registers().read();
}

uint32_t TargetSession::pc() {
    harness_.registers().refresh(); // hands the program counter to our variable
    return harness_.pcVariable() & 0xFFFF;
}

bool TargetSession::setRegister(const std::string &name, const std::string &text, std::string &error) {
    host::RegisterView &view = harness_.registers();
    const long maximum = view.maximum(name);
    if (maximum < 0) {
        error = "unknown register '" + name + "'";
        return false;
    }
    uint32_t value = 0;
    if (!program::mcs51::parseNumber(text, value) || value > static_cast<uint32_t>(maximum)) {
        char limit[24];
        std::snprintf(limit, sizeof limit, "0x%lX", maximum);
        error = "bad value '" + text + "' for " + name + " (0 to " + limit + ")";
        return false;
    }
    switch (view.set(name, value)) {
    case host::RegisterSetOutcome::Done: return true;
    case host::RegisterSetOutcome::NotTaken: error = "the driver did not set it: the target is running, the driver is not connected, or the write was not acknowledged"; break;
    case host::RegisterSetOutcome::NoView: error = "the driver has announced no register view"; break;
    case host::RegisterSetOutcome::NoSuchRegister: error = "unknown register '" + name + "'"; break;
    }
    return false;
}

StopInfo TargetSession::run(RunKind kind, uint32_t until, const std::function<bool()> &stopWanted) {
    const host::DriverExports &driver = harness_.driver();
    uint32_t stopAddress = T51_ADDRESS(T51_CLASS_CODE, until & 0xFFFF);
    session::RunWatch watch;
    watch.boardAlive = [this] { return boardAlive(); };
    watch.stopWanted = stopWanted;
    // A single step is short and reports its own end; a run's end is checked with the monitor.
    watch.probeAfter = kind != RunKind::Step;
    StopInfo info;
    info.end = session::watchedRun(
        harness_,
        [&] {
            switch (kind) {
            case RunKind::Step: driver.goStep(T51_GO_STEP, 1, nullptr); break;
            case RunKind::Go: driver.goStep(T51_GO, 0, nullptr); break;
            case RunKind::GoUntil: driver.goStep(T51_GO_UNTIL, 0, &stopAddress); break;
            }
        },
        watch);
    info.pc = harness_.pcVariable() & 0xFFFF;
    return info;
}

Panel TargetSession::panelCells(const char *name, T51Dialog *dialog) const {
    return {name ? name : "", host::readPanelCells(*target_.dialogAccess(), dialog)};
}

std::vector<T51PeripheralMenuEntry *> TargetSession::panelEntries() const {
    std::vector<T51PeripheralMenuEntry *> entries;
    const T51PeripheralMenuEntry *menu = harness_.peripheralMenu();
    if (menu == nullptr || target_.dialogAccess() == nullptr) return entries;
    for (const T51PeripheralMenuEntry *e = menu; e->marker != -1; ++e)
        if (e->name && e->descriptor && e->open) entries.push_back(const_cast<T51PeripheralMenuEntry *>(e));
    return entries;
}

std::vector<std::string> TargetSession::panelNames() const {
    std::vector<std::string> names;
    for (const T51PeripheralMenuEntry *entry : panelEntries()) names.emplace_back(entry->name);
    return names;
}

bool TargetSession::readPanel(size_t index, Panel &panel) {
    const std::vector<T51PeripheralMenuEntry *> entries = panelEntries();
    if (index >= entries.size()) return false;
    T51PeripheralMenuEntry *entry = entries[index];
    // Opening a panel reads it from the target; picking it again closes it.
    T51PeripheralWindowDescriptor *descriptor = entry->descriptor;
    const bool wasOpen = descriptor->window != nullptr;
    if (!wasOpen) entry->open(entry);
    else if (descriptor->updateHook) descriptor->updateHook();
    const bool shown = descriptor->window != nullptr;
    if (shown) panel = panelCells(entry->name, static_cast<T51Dialog *>(descriptor->window));
    if (!wasOpen && shown) entry->open(entry);
    harness_.pump(0);
    return shown;
}

void TargetSession::onLinkLost() {
    if (!closing_) events_.linkLost();
}

std::string TargetSession::close() {
    std::string options;
    closing_ = true;
    if (harness_.started()) {
        target_.disconnect();
        options = harness_.optionText();
    }
    board_.reset();
    return options;
}

} // namespace t51::dap
