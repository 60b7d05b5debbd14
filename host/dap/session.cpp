#include "dap/session.h"

#include <algorithm>
#include <cstdio>

#include "dbg51/build_tree.h"
#include "dbg51/driver_memory.h"
#include "program/intel_hex.h"
#include "program/map_file.h"

namespace t51::dap {
namespace {
// A download is read back in pieces of this size.
constexpr uint32_t kPiece = 4096;
} // namespace

TargetSession::TargetSession(SessionEvents &events) : events_(events), harness_(*this) {}

TargetSession::~TargetSession() { close(); }

bool TargetSession::open(const LaunchArguments &arguments, std::string &error) {
    if (arguments.port == "sim") {
        const std::string sim51 =
            arguments.sim51.empty() ? dbg51::defaultSimulatorPath(dbg51::simulatorBuildPath()) : arguments.sim51;
        std::vector<std::string> options;
        if (arguments.simBaud) options = {"--baud", std::to_string(arguments.simBaud)};
        // A board that is downloaded to starts empty; otherwise it holds the program.
        const bool downloads = arguments.download.value_or(false);
        board_ = dbg51::startSimulator(sim51, downloads ? std::string() : arguments.program, {}, error, options);
    } else {
        board_ = dbg51::openSerialBoard(arguments.port, error);
    }
    if (!board_) return false;

    const std::string driver =
        arguments.driver.empty() ? host::defaultDriverPath(dbg51::driverBuildPath()) : arguments.driver;
    if (!harness_.loadDriver(driver, error)) return false;
    char options[T51_OPTION_TEXT_SIZE];
    std::snprintf(options, sizeof options, "-S%d -B%u -O0", board_->comNumber(), arguments.baud);
    if (!harness_.enumerate(options)) {
        error = driver + " is not an 8051 target driver";
        return false;
    }
    // Outside Windows the driver's windows are headless: a user that cancels any modal
    // dialog (nobody can answer it here) and lets the panels be read.
    if (harness_.driver().setDialogUser) {
        dialogUser_ = std::make_unique<dbg51::TerminalDialogUser>(
            [](const std::string &, std::string &) { return false; },
            [this](const std::string &line) { events_.driverText(line, false); });
        dialogAccess_ = harness_.driver().setDialogUser(dialogUser_->user());
    }
    harness_.handOverSlots();
    harness_.start();
    if (!harness_.probeMonitor()) {
        error = "no answer from the target monitor on " + board_->device() + " at " + std::to_string(arguments.baud) +
                " baud";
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
    harness_.ranges().set(image);
    harness_.erase();
    harness_.download();
    // The driver programs the flash without touching its code cache and reports no
    // programming failure: start it again (which empties the cache) and read back.
    harness_.start();
    harness_.breakpoints().remark();
    std::vector<uint8_t> buffer(kPiece);
    for (const program::CodeRange &range : image.ranges) {
        for (uint32_t done = 0; done < range.bytes.size(); done += kPiece) {
            const uint32_t length = std::min<uint32_t>(kPiece, static_cast<uint32_t>(range.bytes.size()) - done);
            if (!readMemory(T51_CLASS_CODE, range.start + done, buffer.data(), length, error)) return false;
            const auto mismatch = std::mismatch(buffer.begin(), buffer.begin() + length, range.bytes.begin() + done);
            if (mismatch.first != buffer.begin() + length) {
                const uint32_t at = range.start + done + static_cast<uint32_t>(mismatch.first - buffer.begin());
                char text[96];
                std::snprintf(text, sizeof text, "verify failed at C:0x%04X: wrote 0x%02X, read back 0x%02X", at,
                              *mismatch.second, *mismatch.first);
                error = text;
                return false;
            }
        }
    }
    events_.driverText("verified " + std::to_string(image.totalBytes()) + " bytes", true);
    harness_.reset();
    uint32_t zero = T51_ADDRESS(T51_CLASS_CODE, 0);
    if (harness_.driver().regAcc(2, T51_REG_PC, &zero) != T51_DONE) {
        error = "the driver refused the reset";
        return false;
    }
    return true;
}

bool TargetSession::readMemory(uint8_t memoryClass, uint32_t offset, uint8_t *bytes, uint32_t count,
                               std::string &error) {
    return dbg51::DriverMemory(harness_.driver()).readMemory(memoryClass, offset, bytes, count, error);
}

bool TargetSession::writeMemory(uint8_t memoryClass, uint32_t offset, const uint8_t *bytes, uint32_t count,
                                std::string &error) {
    return dbg51::DriverMemory(harness_.driver()).writeMemory(memoryClass, offset, bytes, count, error);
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
    case host::RegisterSetOutcome::Refused: error = "the driver refused: the target is running or not connected"; break;
    case host::RegisterSetOutcome::NoView: error = "the driver has announced no register view"; break;
    case host::RegisterSetOutcome::NoSuchRegister: error = "unknown register '" + name + "'"; break;
    }
    return false;
}

StopInfo TargetSession::run(RunKind kind, uint32_t until, const std::function<bool()> &stopWanted) {
    const host::DriverExports &driver = harness_.driver();
    uint32_t stopAddress = T51_ADDRESS(T51_CLASS_CODE, until & 0xFFFF);
    StopInfo info;
    bool stopSent = false;
    harness_.runOnWorker(
        [&] {
            switch (kind) {
            case RunKind::Step: driver.goStep(T51_GO_STEP, 1, nullptr); break;
            case RunKind::Go: driver.goStep(T51_GO, 0, nullptr); break;
            case RunKind::GoUntil: driver.goStep(T51_GO_UNTIL, 0, &stopAddress); break;
            }
        },
        [&] {
            if (!stopWanted()) return host::Harness::RunRequest::Continue;
            stopSent = true;
            return host::Harness::RunRequest::Stop;
        });
    info.stopRequested = stopSent;
    info.linkLost = harness_.linkLost();
    info.pc = harness_.pcVariable() & 0xFFFF;
    return info;
}

Panel TargetSession::panelCells(const char *name, T51Dialog *dialog) const {
    return {name ? name : "", host::readPanelCells(*dialogAccess_, dialog)};
}

std::vector<T51PeripheralMenuEntry *> TargetSession::panelEntries() const {
    std::vector<T51PeripheralMenuEntry *> entries;
    const T51PeripheralMenuEntry *menu = harness_.peripheralMenu();
    if (menu == nullptr || dialogAccess_ == nullptr) return entries;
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
        harness_.exit();
        options = harness_.optionText();
    }
    if (dialogAccess_) harness_.driver().setDialogUser(nullptr);
    dialogAccess_ = nullptr;
    board_.reset();
    return options;
}

} // namespace t51::dap
