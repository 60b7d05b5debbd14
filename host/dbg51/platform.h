// What dbg51 needs from the operating system: Ctrl-C, line input, a board to talk to.
// POSIX and Win32 implementations live in *_posix.cpp and *_win32.cpp.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace t51::dbg51 {

// Ctrl-C: counted from a signal handler (POSIX) or console control handler (Windows), so
// that a run in progress can be stopped; it does not end dbg51.
void installInterruptHandler();
void noteInterrupt(); // called by the handler; safe in a signal handler
bool takeInterrupt(); // true once per Ctrl-C since the last call
void clearInterrupt();

bool standardInputIsTerminal();
bool standardOutputIsTerminal();

class LineReader {
public:
    virtual ~LineReader() = default;
    // False at the end of the input. An interactive reader shows the prompt.
    virtual bool read(const std::string &prompt, std::string &line) = 0;
    // Tab completion: the candidates for the last word of the line typed so far. Readers
    // without line editing ignore it.
    using Completer = std::function<std::vector<std::string>(const std::string &line)>;
    virtual void setCompleter(Completer) {}
};
// Interactive: with line editing and history where the platform has them.
std::unique_ptr<LineReader> makeInteractiveReader();

// The board the driver talks to: a device mapped to a COM number for the driver.
class Board {
public:
    virtual ~Board() = default;
    int comNumber() const { return comNumber_; }
    const std::string &device() const { return device_; }
    // False once the board is gone for good: its device removed, or the simulator ended.
    // A board that is only silent is still there.
    virtual bool alive() { return true; }

protected:
    int comNumber_ = 1;
    std::string device_;
};

// A device path (or COMn) made reachable as COMn for the driver. Null with `error` set
// when the name cannot be used.
std::unique_ptr<Board> openSerialBoard(const std::string &device, std::string &error);
// sim51 started on a pseudo-terminal, with `hexFile` in its code memory when not empty.
// It is stopped when the Board is destroyed. `trace` (may be empty) receives sim51's
// frame trace. `options` go to sim51 as they stand (e.g. --baud N).
std::unique_ptr<Board> startSimulator(const std::string &sim51, const std::string &hexFile, const std::string &trace,
                                      std::string &error, const std::vector<std::string> &options = {});
// Where sim51 is when the user named none: $TETHER51_SIM51, beside dbg51, the build tree.
std::string defaultSimulatorPath(const std::string &buildTreePath);

} // namespace t51::dbg51
