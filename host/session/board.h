// The board a debugger talks to: a serial device mapped to a COM number for the driver,
// or sim51 started on a pseudo-terminal. POSIX and Win32 in board_posix.cpp and
// board_win32.cpp.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace t51::session {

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
// Where sim51 is when the user named none: $TETHER51_SIM51, beside the program, the
// build tree.
std::string defaultSimulatorPath(const std::string &buildTreePath);

// "COM3" or "\\.\COM3" (any case) gives 3; anything else gives 0.
int comNumberOf(std::string name);

// Where the driver and sim51 are when the user names none.
struct ToolPaths {
    std::string driver;
    std::string sim51;
};

} // namespace t51::session
