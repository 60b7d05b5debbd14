// dbg51's commands over the host harness.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "dbg51/console.h"
#include "dbg51/parse.h"
#include "harness/harness.h"
#include "harness/panel_cells.h"
#include "program/debug_info/call_stack.h"
#include "session/error.h"
#include "session/source_session.h"
#include "session/stepper.h"
#include "session/target_session.h"
#include "session/watched_run.h"
#include "session/terminal_dialog_user.h"

namespace t51::dbg51 {

using session::SetupAnswers;
using session::SourceSession;
using session::TerminalDialogUser;

enum class CommandResult { Ok, Failed, Quit };

// How long a script keeps a window on screen: up to `milliseconds`, or until `file`
// exists when one is named (a test's signal that its screenshot is taken).
struct Hold {
    uint32_t milliseconds = 0;
    std::string file;
};

class Debugger : private host::HarnessListener, private session::RunControl {
public:
    explicit Debugger(Console &console);
    ~Debugger() override;

    // The longest time limit a run takes (a day).
    static constexpr uint32_t kMaxRunLimitMs = 24u * 3600u * 1000u;
    // The time limit of a command that runs the target without its own "timeout MS"
    // (0: none; Ctrl-C still stops it).
    void setDefaultRunLimit(uint32_t ms) { defaultRunLimitMs_ = ms; }

    // Loads the driver, enumerates it with the option text for COMn at `baud`, hands over
    // the slots, starts it and checks that the monitor answers.
    bool connect(const std::string &driverPath, int comNumber, uint32_t baud, const std::string &deviceLabel,
                 std::string &error);
    void disconnect();
    void loadSymbols(const std::string &hexPath);
    // How the setup dialog asks the person at the terminal (or reads the script).
    void setAsk(TerminalDialogUser::Ask ask) { ask_ = std::move(ask); }
    // Whether the board is still there (see Board::alive); asked while the target runs.
    void setBoardCheck(std::function<bool()> check) { boardAlive_ = std::move(check); }

    // Runs one command line, then whatever commands the driver handed over meanwhile.
    CommandResult execute(const std::string &line);
    // At a terminal an empty line repeats the last step, next or list, as in gdb.
    void setRepeatOnEmptyLine(bool repeat) { repeatOnEmptyLine_ = repeat; }
    // Tab completion: candidates for the word being typed at the end of `line`.
    std::vector<std::string> complete(const std::string &line) const;

private:
    enum class Origin { User, Driver };
    struct Command {
        const char *name;
        const char *usage;
        const char *help;
        bool runsTarget; // not allowed as a breakpoint command
        // A handler fails by throwing session::Error, which dispatch shows; false is left
        // for a failure already shown (a read the stepper asked for).
        bool (Debugger::*handler)(const std::vector<std::string> &words, const std::string &line);
    };
    static const std::vector<Command> &commands();
    // By name, alias (b, c, n, s, p, bt, i ...) or unique prefix; "print/x" finds print.
    static const Command *findCommand(const std::string &name);

    CommandResult dispatch(const std::string &line, Origin origin);
    bool runDriverCommands();

    // HarnessListener
    void onProgress(const T51ProgressRecord &record) override;
    void onText(const std::string &text, bool flash) override;
    void onLinkLost() override;
    void onCommand(const std::string &text) override;

    // Helpers
    // The one place a failed command is shown: "error: MESSAGE" on the console.
    void report(const session::Error &error);
    // Throws the command's usage as an argument error (bool so handlers can `return` it).
    [[noreturn]] bool usage(const Command &command);
    bool probeTarget();
    // A step or a run; `limitMs` (0: the default) stops a run that has not ended by then.
    bool runTarget(uint32_t code, uint32_t count, const uint32_t *stopAddress, uint32_t limitMs = 0);
    bool parseTimeLimit(const std::vector<std::string> &words, size_t at, uint32_t &limitMs);
    // A trailing "timeout MS" of a command that runs the target, taken off `words`.
    bool takeTimeLimit(std::vector<std::string> &words, uint32_t &limitMs);
    // Every command that runs the target has a time limit: its own "timeout MS", else the
    // default (scripts have one, so that they never wait for ever).
    void startRunLimit(uint32_t limitMs);
    bool runLimitPassed();
    bool failIfRunLimitPassed();
    uint32_t runLimitMs_ = 0; // of the command now running; 0: none
    std::chrono::steady_clock::time_point runDeadline_{};
    bool runLimitHit_ = false;
    uint32_t defaultRunLimitMs_ = 0;
    std::string describe(uint32_t codeAddress) const;
    bool parseCodeLocation(const std::string &text, uint32_t &address);
    bool readMemory(uint32_t hostAddress, uint8_t *buffer, uint32_t length);
    int breakpointId(const std::string &text);

    // Commands
    bool cmdHelp(const std::vector<std::string> &, const std::string &);
    bool cmdLoad(const std::vector<std::string> &, const std::string &);
    bool cmdStep(const std::vector<std::string> &, const std::string &);
    bool cmdGo(const std::vector<std::string> &, const std::string &);
    bool cmdGoUntil(const std::vector<std::string> &, const std::string &);
    bool cmdBreak(const std::vector<std::string> &, const std::string &);
    bool cmdRegs(const std::vector<std::string> &, const std::string &);
    bool cmdSet(const std::vector<std::string> &, const std::string &);
    bool cmdMem(const std::vector<std::string> &, const std::string &);
    bool cmdPeriph(const std::vector<std::string> &, const std::string &);
    bool cmdSetup(const std::vector<std::string> &, const std::string &);
    bool cmdReset(const std::vector<std::string> &, const std::string &);
    bool cmdShowPc(const std::vector<std::string> &, const std::string &);
    bool cmdDisasm(const std::vector<std::string> &, const std::string &);
    bool cmdPause(const std::vector<std::string> &, const std::string &);
    bool reconnect(const std::string &what);
    bool parseHold(const std::string &milliseconds, const std::string &file, Hold &hold);
    bool holdWindows(const Hold &hold);
    // After a step or a run: the open peripheral windows read the target again through
    // the update function (AG_Init 0x0308), as the host's do.
    void refreshPeripheralWindows();

    // One register of a panel as shown: its label, its value box's text, and where the
    // label sits (its row's top and its left edge) to order the output.
    using PanelCell = host::PanelCell;
    void printPanel(const std::string &title, std::vector<PanelCell> cells);
    void printPanel(T51Dialog *dialog);
#if defined(_WIN32)
    // The driver's real windows (commands_panels_win32.cpp): a panel is opened, read
    // from its controls, shown again or closed; the setup dialog is answered from a timer
    // on its modal loop when `answers` is given.
    bool periphWindow(T51PeripheralMenuEntry *entry, const std::string &action);
    bool printPanelWindow(void *window);
    bool setupWindow(const SetupAnswers *answers, const Hold &hold);
#endif
    bool cmdQuit(const std::vector<std::string> &, const std::string &);

    // Source level (commands_source.cpp, commands_data.cpp)
    bool cmdNext(const std::vector<std::string> &, const std::string &);
    bool cmdStepi(const std::vector<std::string> &, const std::string &);
    bool cmdFinish(const std::vector<std::string> &, const std::string &);
    bool cmdUntil(const std::vector<std::string> &, const std::string &);
    bool cmdBacktrace(const std::vector<std::string> &, const std::string &);
    bool cmdList(const std::vector<std::string> &, const std::string &);
    bool cmdDirectory(const std::vector<std::string> &, const std::string &);
    bool cmdPrint(const std::vector<std::string> &, const std::string &);
    bool cmdPtype(const std::vector<std::string> &, const std::string &);
    bool cmdInfo(const std::vector<std::string> &, const std::string &);
    bool cmdDisplay(const std::vector<std::string> &, const std::string &);
    bool cmdUndisplay(const std::vector<std::string> &, const std::string &);
    bool setVariable(const std::string &assignment);
    std::string printedValue(const std::string &expression, bool hex);
    // A code location typed by the user: FILE:LINE, LINE, FUNCTION, or ADDR/label.
    bool resolveCodeLocations(const std::string &text, std::vector<uint32_t> &addresses, std::string &described);
    enum class StepKind { Into, Over };
    bool stepLines(StepKind kind, uint32_t count);
    bool stepInstructions(StepKind kind, uint32_t count);
    // The stepper over this target (session::RunControl below).
    session::Stop step(session::StepMode mode, std::optional<session::ReturnPoint> caller = std::nullopt);
    // Says how a step ended; `done` and `onTheWay` are the command's words for its own
    // end and for a stop before it. False when the command failed.
    bool reportStepStop(const session::Stop &stop, const std::string &done, const std::string &onTheWay);
    uint32_t pc() override;
    std::optional<uint8_t> stackPointer() override;
    bool readCode(uint32_t address, std::span<uint8_t> bytes) override;
    session::Stop run(session::RunKind kind, uint32_t until) override;
    bool breakpointAt(uint32_t pc) override;
    std::optional<session::Stop> runToAny(std::span<const uint32_t> stops) override;
    std::string runError_; // why the last run lost the target
    bool stopAsked_ = false; // Ctrl-C or the time limit stopped a run of this command
    bool readStackPointer(uint8_t &sp);
    // The call stack at the current stop, read from the target's stack.
    bool unwindHere(std::vector<program::debug::Frame> &frames);
    bool readCode(uint32_t address, uint8_t *bytes, uint32_t count);
    uint32_t currentPc();
    // After a stop: the source line and the displays.
    void showSourceStop(uint32_t pc);
    void reportStop(const std::string &why);
    void showDisplays();
    // "n=3, r=(struct reading *) D:0x21" for a frame; in caller frames a value SDCC keeps
    // in registers is marked as possibly stale.
    std::string frameArguments(const program::debug::Frame &frame);
    // Where frame 0's registers are (some on the stack just after a call returned).
    program::debug::FrameRegisters frameZeroRegisters();
    void showReturnedValue(const program::debug::Function &function);

    SourceSession source_;
    struct Display {
        int id;
        std::string expression;
        bool hex;
    };
    std::vector<Display> displays_;
    int nextDisplayId_ = 1;
    bool repeatOnEmptyLine_ = false;
    std::string lastRepeatable_;
    std::string commandSuffix_; // "x" for print/x

    Console &console_;
    session::TargetSession target_;
    host::Harness &harness_; // the target session's
    SymbolTable symbols_;
    SymbolTable codeSymbols_;
    std::string deviceLabel_;
    bool exiting_ = false;
    std::atomic<bool> linkLossShown_{false};
    bool quitRequested_ = false;

    TerminalDialogUser::Ask ask_;
    std::function<bool()> boardAlive_;

    std::mutex queueMutex_;
    std::deque<std::string> driverCommands_;
    size_t droppedCommands_ = 0;
};

} // namespace t51::dbg51
