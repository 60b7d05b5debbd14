// The line speed of a POSIX serial device, kept apart from the rest of its termios
// settings: on Linux any rate goes through termios2, whose header cannot share a file
// with <termios.h>.
#pragma once

#include <cstdint>

namespace t51 {

// Sets both directions to `baud` and reads the rate back. False when the device refused
// it or settled on a rate too far from it to talk to the far end.
bool setLineSpeed(int fd, uint32_t baud);
// The output rate the device runs at, or 0 when it cannot be read.
uint32_t lineSpeed(int fd);
// Asks a USB serial adapter to hand on received bytes at once instead of holding them up
// to its latency timer (16 ms on common chips). Devices that do not know the request
// keep their setting.
void requestLowLatency(int fd);

} // namespace t51
