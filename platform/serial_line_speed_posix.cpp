#include "platform/serial_line_speed.h"

#include <sys/ioctl.h>

#include <initializer_list>

#if defined(__linux__)
#include <asm/termbits.h>
#include <linux/serial.h>
#else
#include <termios.h>
#endif

namespace t51 {
namespace {

// Both ends of an asynchronous line sample each bit by their own clock; beyond about 2 %
// apart the last bits of a byte are misread. A UART that can only come near a rate (a
// divisor of its clock) reads back the rate it really runs at.
bool closeEnough(uint32_t asked, uint32_t got) {
    const uint64_t difference = asked > got ? asked - got : got - asked;
    return got != 0 && difference * 50 <= asked;
}

#if !defined(__linux__)
speed_t speedFor(uint32_t baud) {
    switch (baud) {
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    default: return B0;
    }
}
#endif

} // namespace

#if defined(__linux__)

bool setLineSpeed(int fd, uint32_t baud) {
    // Rate 0 is not a rate: on a serial line it means "hang up".
    if (baud == 0) return false;
    termios2 t{};
    if (::ioctl(fd, TCGETS2, &t) != 0) return false;
    // BOTHER takes the rate as a number, for both directions, whether or not a Bnnn
    // constant names it.
    t.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ospeed = baud;
    t.c_ispeed = baud;
    if (::ioctl(fd, TCSETS2, &t) != 0) return false;
    return closeEnough(baud, lineSpeed(fd));
}

uint32_t lineSpeed(int fd) {
    termios2 t{};
    if (::ioctl(fd, TCGETS2, &t) != 0) return 0;
    return t.c_ospeed;
}

void requestLowLatency(int fd) {
    serial_struct serial{};
    if (::ioctl(fd, TIOCGSERIAL, &serial) != 0) return; // not a UART: a pseudo-terminal, say
    if (serial.flags & ASYNC_LOW_LATENCY) return;
    serial.flags |= ASYNC_LOW_LATENCY;
    ::ioctl(fd, TIOCSSERIAL, &serial);
}

#else

bool setLineSpeed(int fd, uint32_t baud) {
    const speed_t speed = speedFor(baud);
    if (speed == B0) return false;
    termios t{};
    if (::tcgetattr(fd, &t) != 0 || ::cfsetspeed(&t, speed) != 0 || ::tcsetattr(fd, TCSANOW, &t) != 0) return false;
    return closeEnough(baud, lineSpeed(fd));
}

uint32_t lineSpeed(int fd) {
    termios t{};
    if (::tcgetattr(fd, &t) != 0) return 0;
    const speed_t speed = ::cfgetospeed(&t);
    for (uint32_t baud : {300u, 600u, 1200u, 2400u, 4800u, 9600u, 19200u, 38400u, 57600u, 115200u, 230400u})
        if (speedFor(baud) == speed) return baud;
    return 0;
}

void requestLowLatency(int) {}

#endif

} // namespace t51
