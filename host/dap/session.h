// The target behind the debug adapter: the board (sim51 or a serial port), the driver
// loaded through its exports by the host harness, and what the adapter asks of them.
// Everything here runs on the adapter's thread except the listener's calls, which may
// come from the run thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dap/requests.h"
#include "harness/harness.h"
#include "harness/panel_cells.h"
#include "harness/variable_memory.h"
#include "program/map_file.h"
#include "session/board.h"
#include "session/target_session.h"
#include "session/watched_run.h"

namespace t51::dap {

class SessionEvents {
public:
    virtual ~SessionEvents() = default;
    virtual void driverText(const std::string &text, bool flash) = 0;
    virtual void progress(const T51ProgressRecord &record) = 0;
    virtual void linkLost() = 0;
};

enum class RunKind { Step, Go, GoUntil };

struct StopInfo {
    uint32_t pc = 0;
    session::RunEnd end = session::RunEnd::ByItself; // StopAsked: the stop came from stopWanted
};

using host::PanelCell;
struct Panel {
    std::string name;
    std::vector<PanelCell> cells;
};

// The bytes it reads and writes are those a program's variables are read from too. What
// the adapter asks of the target is virtual, so that its handler tests can put a fake here.
class TargetSession : public host::ClassMemory, private host::HarnessListener {
public:
    TargetSession(SessionEvents &events, const session::ToolPaths &defaults);
    ~TargetSession() override;

    // Starts or opens the board and connects the driver; the monitor must answer.
    virtual bool open(const LaunchArguments &arguments, std::string &error);
    bool connected() const { return harness_.started(); }
    // Erase, download, then read the image back and compare; the target is reset to 0.
    bool download(const std::string &hexPath, std::string &error);
    virtual void loadLabels(const std::string &hexPath);
    const program::SymbolTable &labels() const { return labels_; }
    const program::SymbolTable &codeLabels() const { return codeLabels_; }
    // The code label at this address, or empty.
    std::string labelAt(uint32_t codeAddress) const;

    bool readMemory(uint8_t memoryClass, uint32_t offset, uint8_t *bytes, uint32_t count,
                    std::string &error) override;
    bool writeMemory(uint8_t memoryClass, uint32_t offset, const uint8_t *bytes, uint32_t count,
                     std::string &error) override;
    virtual std::vector<host::RegisterValue> registers();
    bool setRegister(const std::string &name, const std::string &value, std::string &error);
    virtual uint32_t pc();

    // Runs on a second thread; `stopWanted` is polled on this one, and a yes sends the
    // driver's stop once.
    virtual StopInfo run(RunKind kind, uint32_t until, const std::function<bool()> &stopWanted);

    virtual host::BreakpointList &breakpoints() { return harness_.breakpoints(); }
    // The peripheral panels the driver offers, and one panel's registers as shown.
    virtual std::vector<std::string> panelNames() const;
    bool readPanel(size_t index, Panel &panel);
    void pumpMessages() { if (harness_.driverLoaded()) harness_.pump(0); }
    // Whether the board is still there (a device removed, sim51 ended).
    virtual bool boardAlive() const { return !board_ || board_->alive(); }
    const std::string &deviceLabel() const { return deviceLabel_; }
    // Why a run that lost the board or the driver ended, in the words dbg51 uses too.
    std::string lostText(session::RunEnd end) const { return session::runEndText(end, deviceLabel_); }

    // Ends the driver (it writes its option text back) and the board. Returns the text.
    virtual std::string close();

private:
    void onProgress(const T51ProgressRecord &record) override { events_.progress(record); }
    void onText(const std::string &text, bool flash) override { events_.driverText(text, flash); }
    void onLinkLost() override;
    Panel panelCells(const char *name, T51Dialog *dialog) const;
    std::vector<T51PeripheralMenuEntry *> panelEntries() const;

    SessionEvents &events_;
    const session::ToolPaths defaults_;
    session::TargetSession target_;
    host::Harness &harness_; // the target session's
    std::unique_ptr<session::Board> board_;
    program::SymbolTable labels_, codeLabels_;
    bool closing_ = false;
    std::string deviceLabel_;
};

} // namespace t51::dap
