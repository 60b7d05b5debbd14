// termios serial device for real ports, USB adapters and pseudo-terminals.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/serial_device.h"
#include "platform/serial_names.h"

namespace t51 {
namespace {

using Clock = std::chrono::steady_clock;

speed_t speedFor(uint32_t baud) {
    switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 921600: return B921600;
    default: return B0;
    }
}

uint32_t baudFor(speed_t speed) {
    for (uint32_t baud : {1200u, 2400u, 4800u, 9600u, 19200u, 38400u, 57600u, 115200u, 230400u, 460800u, 921600u})
        if (speedFor(baud) == speed) return baud;
    return 0;
}

class PosixSerialDevice final : public SerialDevice {
public:
    explicit PosixSerialDevice(int fd) : fd_(fd) {}
    ~PosixSerialDevice() override { ::close(fd_); }

    // The kernel's queues have fixed sizes; there is nothing to set.
    bool setQueueSizes(uint32_t, uint32_t) override { return true; }

    bool getLineSettings(LineSettings &settings) override {
        termios t{};
        if (tcgetattr(fd_, &t) != 0) return false;
        settings.baudRate = baudFor(cfgetospeed(&t));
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
        if (speed_t speed = speedFor(settings.baudRate); speed != B0) cfsetspeed(&t, speed);
        return tcsetattr(fd_, TCSANOW, &t) == 0;
    }

    bool setTimeouts(const SerialTimeouts &timeouts) override {
        timeouts_ = timeouts;
        return true;
    }

    bool purge() override { return tcflush(fd_, TCIOFLUSH) == 0; }
    bool purgeReceive() override { return tcflush(fd_, TCIFLUSH) == 0; }

    size_t read(uint8_t *buffer, size_t n) override {
        if (n == 0) return 0;
        const auto budget = std::chrono::milliseconds(timeouts_.readTotalMultiplierMs * n + timeouts_.readTotalConstantMs);
        const auto deadline = Clock::now() + budget;
        size_t got = 0;
        while (got < n) {
            const ssize_t k = ::read(fd_, buffer + got, n - got);
            if (k > 0) {
                got += static_cast<size_t>(k);
                continue;
            }
            if (k < 0 && errno != EAGAIN && errno != EINTR) break; // the device went away
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) break;
            pollfd p{fd_, POLLIN, 0};
            const int r = ::poll(&p, 1, static_cast<int>(left));
            if (r < 0 && errno != EINTR) break;
            if (r > 0 && (p.revents & (POLLERR | POLLNVAL))) break;
            if (r > 0 && (p.revents & POLLHUP) && !(p.revents & POLLIN)) {
                // A hung-up pseudo-terminal reports POLLHUP at once; wait out the budget
                // instead of spinning, as a silent line would.
                pollfd none{-1, 0, 0};
                ::poll(&none, 1, static_cast<int>(left));
                break;
            }
        }
        return got;
    }

    size_t write(const uint8_t *buffer, size_t n) override {
        const auto budget = std::chrono::milliseconds(timeouts_.writeTotalMultiplierMs * n + timeouts_.writeTotalConstantMs);
        const auto deadline = Clock::now() + budget;
        size_t done = 0;
        while (done < n) {
            const ssize_t k = ::write(fd_, buffer + done, n - done);
            if (k > 0) {
                done += static_cast<size_t>(k);
                continue;
            }
            if (k < 0 && errno != EAGAIN && errno != EINTR) break;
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
    return std::make_unique<PosixSerialDevice>(fd);
}

} // namespace t51
