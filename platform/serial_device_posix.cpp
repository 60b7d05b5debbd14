// termios serial device for real ports, USB adapters and pseudo-terminals.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>

#include "platform/serial_device.h"
#include "platform/serial_line_speed.h"
#include "platform/serial_names.h"

namespace t51 {
namespace {

using Clock = std::chrono::steady_clock;

class PosixSerialDevice final : public SerialDevice {
public:
    explicit PosixSerialDevice(int fd) : fd_(fd) {}
    ~PosixSerialDevice() override { ::close(fd_); }

    // The kernel's queues have fixed sizes; there is nothing to set.
    bool setQueueSizes(uint32_t, uint32_t) override { return true; }

    bool getLineSettings(LineSettings &settings) override {
        termios t{};
        if (tcgetattr(fd_, &t) != 0) return false;
        settings.baudRate = lineSpeed(fd_);
        settings.binary = (t.c_lflag & ICANON) == 0;
        settings.dataBits = (t.c_cflag & CSIZE) == CS8 ? 8 : (t.c_cflag & CSIZE) == CS7 ? 7 : 6;
        settings.parity = (t.c_cflag & PARENB) ? ((t.c_cflag & PARODD) ? Parity::Odd : Parity::Even) : Parity::None;
        settings.stopBits = (t.c_cflag & CSTOPB) ? StopBits::Two : StopBits::One;
        return true;
    }

    bool setLineSettings(const LineSettings &settings) override {
        termios t{};
        if (tcgetattr(fd_, &t) != 0) return false;
        // Binary mode here is raw mode: no line editing, no echo, no CR/LF translation and no
        // XON/XOFF, which would swallow the monitor's sync byte 0x11.
        if (settings.binary) cfmakeraw(&t);
        t.c_cflag &= static_cast<tcflag_t>(~(CSIZE | PARENB | PARODD | CSTOPB));
        t.c_cflag |= CLOCAL | CREAD;
        t.c_cflag |= settings.dataBits == 7 ? CS7 : CS8;
        if (settings.parity == Parity::Odd) t.c_cflag |= PARENB | PARODD;
        if (settings.parity == Parity::Even) t.c_cflag |= PARENB;
        if (settings.stopBits == StopBits::Two) t.c_cflag |= CSTOPB;
        // Timing is ours (poll with a deadline): VTIME's tenths of a second are too coarse.
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
        if (tcsetattr(fd_, TCSANOW, &t) != 0) return false;
        // A rate the line cannot run at is a failure, not a line left at its old rate.
        return setLineSpeed(fd_, settings.baudRate);
    }

    bool setTimeouts(const SerialTimeouts &timeouts) override {
        timeouts_ = timeouts;
        return true;
    }

    bool purge() override { return tcflush(fd_, TCIOFLUSH) == 0; }
    bool purgeReceive() override { return tcflush(fd_, TCIFLUSH) == 0; }

    size_t read(uint8_t *buffer, size_t n) override {
        if (n == 0 || gone_) return 0;
        const auto budget = std::chrono::milliseconds(timeouts_.readTotalMultiplierMs * n + timeouts_.readTotalConstantMs);
        const auto deadline = Clock::now() + budget;
        size_t got = 0;
        bool hungUp = false;
        while (got < n) {
            const ssize_t k = ::read(fd_, buffer + got, n - got);
            if (k > 0) {
                got += static_cast<size_t>(k);
                continue;
            }
            // EIO, ENXIO, ENODEV: the adapter was unplugged. End of file after a hang-up:
            // the far end of the pseudo-terminal closed, and what it sent has been read.
            // Either is for good: later calls fail at once, as on a port that has vanished,
            // instead of waiting out every time-out of a line that can no longer answer.
            if ((k < 0 && errno != EAGAIN && errno != EINTR) || (k == 0 && hungUp)) {
                gone_ = true;
                break;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) break;
            pollfd p{fd_, POLLIN, 0};
            const int r = ::poll(&p, 1, static_cast<int>(left));
            if (r < 0 && errno != EINTR) break;
            hungUp = r > 0 && (p.revents & (POLLERR | POLLNVAL | POLLHUP));
            if (hungUp && !(p.revents & POLLIN)) {
                gone_ = true;
                break;
            }
        }
        return got;
    }

    size_t write(const uint8_t *buffer, size_t n) override {
        if (gone_) return 0;
        const auto budget = std::chrono::milliseconds(timeouts_.writeTotalMultiplierMs * n + timeouts_.writeTotalConstantMs);
        const auto deadline = Clock::now() + budget;
        size_t done = 0;
        while (done < n) {
            const ssize_t k = ::write(fd_, buffer + done, n - done);
            if (k > 0) {
                done += static_cast<size_t>(k);
                continue;
            }
            if (k < 0 && errno != EAGAIN && errno != EINTR) {
                gone_ = true;
                break;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) break;
            pollfd p{fd_, POLLOUT, 0};
            if (::poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) break;
        }
        return done;
    }

private:
    int fd_;
    SerialTimeouts timeouts_{};
    // Set by the thread that saw the failure, read by any: the stop byte is written from
    // a second thread while the run thread reads.
    std::atomic<bool> gone_{false};
};

} // namespace

std::unique_ptr<SerialDevice> openPlatformSerialDevice(const std::string &name) {
    const std::string path = serialDevicePath(name);
    if (path.empty()) return nullptr;
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    // Exclusive use: TIOCEXCL refuses later opens by other programs (root passes it), and
    // the advisory lock refuses every other opener that asks, root included.
    if (!isatty(fd) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return nullptr;
    }
    ::ioctl(fd, TIOCEXCL);
    requestLowLatency(fd);
    return std::make_unique<PosixSerialDevice>(fd);
}

} // namespace t51
