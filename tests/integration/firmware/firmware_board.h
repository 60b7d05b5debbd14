// The classic 8052 board with the monitor firmware in its ROM, program RAM at 0x8000 read as
// code and written as external data, a 22.1184 MHz core and its serial port on a
// pseudo-terminal at 115200 baud (what the firmware sets up), played by one of two
// simulators:
//   - sim51, kept to host time (--real-time): the board at a real board's speed;
//   - ucsim's s51 (Debian's sdcc-ucsim), a simulator written elsewhere: code 0x8000-0xFFFF
//     mapped onto external RAM with its address decoder, the UART through FIFOs that a
//     thread here bridges to a pseudo-terminal. It runs as fast as it can, not to host time.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/integration/dbg51/process.h"

namespace t51::test {

inline std::string firmwareFile(const std::string &name) { return std::string(T51_FIRMWARE_DIR) + "/" + name; }

enum class Simulator { Sim51, Ucsim };

inline const char *simulatorName(Simulator s) { return s == Simulator::Sim51 ? "sim51" : "s51"; }
inline void PrintTo(Simulator s, std::ostream *os) { *os << simulatorName(s); }

// Copies bytes both ways between a pseudo-terminal's master and s51's two UART FIFOs.
class FifoBridge {
public:
    FifoBridge(int master, int toBoard, int fromBoard) : master_(master), toBoard_(toBoard), fromBoard_(fromBoard) {
        thread_ = std::thread([this] { pump(); });
    }
    ~FifoBridge() {
        stop_ = true;
        thread_.join();
    }

private:
    void pump() {
        uint8_t buffer[256];
        while (!stop_) {
            pollfd p[2] = {{master_, POLLIN, 0}, {fromBoard_, POLLIN, 0}};
            if (::poll(p, 2, 50) <= 0) continue;
            if (p[0].revents & POLLIN) {
                const ssize_t n = ::read(master_, buffer, sizeof buffer);
                if (n > 0) writeAll(toBoard_, buffer, static_cast<size_t>(n));
            }
            if (p[1].revents & POLLIN) {
                const ssize_t n = ::read(fromBoard_, buffer, sizeof buffer);
                if (n > 0) writeAll(master_, buffer, static_cast<size_t>(n));
            }
        }
    }
    static void writeAll(int fd, const uint8_t *data, size_t n) {
        while (n > 0) {
            const ssize_t k = ::write(fd, data, n);
            if (k <= 0) return;
            data += k;
            n -= static_cast<size_t>(k);
        }
    }
    int master_, toBoard_, fromBoard_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class FirmwareBoard {
public:
    // Starts the board; devicePath() is empty when the simulator did not come up.
    explicit FirmwareBoard(Simulator simulator = Simulator::Sim51) : simulator_(simulator) { powerUp(); }
    ~FirmwareBoard() { powerDown(); }

    // Switches the board off (when on) and on again: a reset that brings the monitor back
    // whatever the program was doing. The pseudo-terminal is a new one.
    void powerUp() {
        powerDown();
        if (simulator_ == Simulator::Sim51) {
            process_ = std::make_unique<Process>(std::vector<std::string>{
                SIM51_PATH, "--run", firmwareFile("monitor.ihx"), "--uart", "pty", "--code-ram", "0x8000",
                "--real-time", "--clock", "22.1184M", "--cpu", "8052"});
            if (process_->waitForOutput("\n", std::chrono::seconds(30)))
                devicePath_ = process_->out().substr(0, process_->out().find('\n'));
        } else {
            startUcsim();
        }
    }
    const std::string &devicePath() const { return devicePath_; }

private:
    void startUcsim() {
#ifdef UCSIM_S51_PATH
        char pattern[] = "/tmp/t51-ucsim-XXXXXX";
        if (!::mkdtemp(pattern)) return;
        dir_ = pattern;
        const std::string in = dir_ + "/uart-in", out = dir_ + "/uart-out", console = dir_ + "/console",
                          config = dir_ + "/board.cfg";
        if (::mkfifo(in.c_str(), 0600) || ::mkfifo(out.c_str(), 0600) || ::mkfifo(console.c_str(), 0600)) return;
        // Code fetches from 0x8000 read external RAM; the UART's input is looked at every
        // cycle (ucsim's default polling adds about 0.4 s a byte).
        std::ofstream(config) << "memory create addressdecoder rom 0x8000 0xffff xram_chip 0x8000\n"
                              << "set memory uart_0_cfg 1 1\n";
        // Each FIFO opened read-write so that neither side blocks on the other; the console
        // stays open here, for s51 quits when its console reads end of file.
        toBoard_ = ::open(in.c_str(), O_RDWR | O_CLOEXEC);
        fromBoard_ = ::open(out.c_str(), O_RDWR | O_CLOEXEC);
        console_ = ::open(console.c_str(), O_RDWR | O_CLOEXEC);
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (toBoard_ < 0 || fromBoard_ < 0 || console_ < 0 || master_ < 0 || ::grantpt(master_) ||
            ::unlockpt(master_))
            return;
        termios t{};
        ::tcgetattr(master_, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(master_, TCSANOW, &t);
        const char *slave = ::ptsname(master_);
        if (!slave) return;
        // A descriptor of our own on the slave keeps the master from hanging up between
        // two sessions of the driver.
        slave_ = ::open(slave, O_RDWR | O_NOCTTY | O_CLOEXEC);
        process_ = std::make_unique<Process>(std::vector<std::string>{
            UCSIM_S51_PATH, "-t", "8052", "-X", "22.1184M", "-g", "-C", config, "-c", console, "-S",
            "in=" + in + ",out=" + out, firmwareFile("monitor.ihx")});
        bridge_ = std::make_unique<FifoBridge>(master_, toBoard_, fromBoard_);
        devicePath_ = slave;
#endif
    }
    void powerDown() {
        bridge_.reset();
        process_.reset();
        for (int *fd : {&toBoard_, &fromBoard_, &console_, &master_, &slave_})
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
        if (!dir_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(dir_, ignored);
            dir_.clear();
        }
        devicePath_.clear();
    }

    Simulator simulator_;
    std::unique_ptr<Process> process_;
    std::unique_ptr<FifoBridge> bridge_;
    std::string devicePath_, dir_;
    int toBoard_ = -1, fromBoard_ = -1, console_ = -1, master_ = -1, slave_ = -1;
};

} // namespace t51::test
