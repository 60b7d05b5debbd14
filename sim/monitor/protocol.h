// The monitor's side of the wire: command bytes, memory spaces, status codes and the two
// reply forms. Written independently of the driver's frame code on purpose: the board is
// a separate peer, so a wrong constant on either side shows up in the tests between them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace sim {

namespace cmd {
inline constexpr uint8_t kWriteMemory = 0x02;
inline constexpr uint8_t kReadMemory = 0x04;
inline constexpr uint8_t kBreakpoint = 0x06;
inline constexpr uint8_t kRegistersOrRun = 0x08;
inline constexpr uint8_t kStep = 0x0C;
inline constexpr uint8_t kStartFlag = 0x10;
inline constexpr uint8_t kSync = 0x11;
inline constexpr uint8_t kLongWait = 0x12;
inline constexpr uint8_t kStop = 0x1B;
} // namespace cmd

namespace reply {
inline constexpr uint8_t kAck = 0x06;
inline constexpr uint8_t kEot = 0x04;
inline constexpr uint8_t kStx = 0x02;
inline constexpr size_t kAckLength = 7;
inline constexpr size_t kRegisterBlockLength = 21;
} // namespace reply

enum class Space : uint8_t {
    Control = 0,     // the program counter: 2 bytes, high byte first
    IndirectRam = 1, // all 256 bytes of internal RAM
    ExternalRam = 2,
    DirectRam = 4,   // RAM 0x00-0x7F and the SFRs 0x80-0xFF
    Code = 5,        // the code flash
};

// Status byte of an acknowledgement. 0 is success; each refusal has its own code so that a
// trace or a test tells at once why a request was turned down.
enum class Status : uint8_t {
    Ok = 0x00,
    BadChecksum = 0x01,    // the bytes of the frame do not sum to 0 modulo 256
    UnknownRequest = 0x02, // a known command byte with a form the monitor does not know
    OutOfRange = 0x03,     // address + length runs past the end of the space
    BadSpace = 0x04,       // a space code other than 0, 1, 2, 4, 5
    Busy = 0x05,           // a framed request while the user program runs
    Injected = 0x7F,       // a fault injected on purpose (sim51 --faults status)
};

const char *statusName(Status status);

// Two's complement of the 8-bit sum, so that a whole frame sums to 0.
uint8_t checksumOf(std::span<const uint8_t> bytes);

// 06 status b2 b3 b4 b5 04
std::vector<uint8_t> makeAck(Status status, uint8_t b2 = 0, uint8_t b3 = 0, uint8_t b4 = 0, uint8_t b5 = 0);
// 02 data... checksum
std::vector<uint8_t> makeDataReply(std::span<const uint8_t> data);

// Total length of a request frame given its first bytes (command byte, and for a write the
// length byte at index 4). 0 while not yet known; -1 when the byte cannot start a frame.
int requestLength(std::span<const uint8_t> head);

} // namespace sim
