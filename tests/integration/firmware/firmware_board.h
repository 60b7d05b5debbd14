// sim51 as a classic 8052 board with the monitor firmware in its ROM: program RAM at 0x8000
// read as code and written as external data, a 22.1184 MHz core kept to host time, its
// serial port on a pseudo-terminal at 115200 baud (what the firmware sets up).
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/integration/dbg51/process.h"

namespace t51::test {

inline std::string firmwareFile(const std::string &name) { return std::string(T51_FIRMWARE_DIR) + "/" + name; }

class FirmwareBoard {
public:
    // Starts the board; devicePath() is empty when sim51 did not come up.
    FirmwareBoard() { powerUp(); }

    // Switches the board off (when on) and on again: a reset that brings the monitor back
    // whatever the program was doing. The pseudo-terminal is a new one.
    void powerUp() {
        process_.reset();
        devicePath_.clear();
        process_ = std::make_unique<Process>(std::vector<std::string>{
            SIM51_PATH, "--run", firmwareFile("monitor.ihx"), "--uart", "pty", "--code-ram", "0x8000", "--real-time",
            "--clock", "22.1184M", "--cpu", "8052"});
        if (process_->waitForOutput("\n", std::chrono::seconds(30)))
            devicePath_ = process_->out().substr(0, process_->out().find('\n'));
    }
    const std::string &devicePath() const { return devicePath_; }

private:
    std::unique_ptr<Process> process_;
    std::string devicePath_;
};

} // namespace t51::test
