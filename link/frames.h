// Monitor protocol frames: pure builders and reply checks over byte spans.
// Nothing here touches a port.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace t51 {

enum class MonitorSpace : uint8_t {
    Control = 0,      // program counter
    IndirectRam = 1,
    ExternalRam = 2,
    DirectRam = 4,    // internal RAM 0x00-0x7F and the SFRs
    Code = 5,
};

enum class BreakpointMode : uint8_t { Load = 0, Clear = 3 };

namespace frame {

// Kept outside this namespace so that argument-dependent lookup never pits the frame
// builders against the link operations of the same names.
using t51::BreakpointMode;

inline constexpr uint8_t kWriteMemory = 0x02;
inline constexpr uint8_t kReadMemory = 0x04;
inline constexpr uint8_t kBreakpoint = 0x06;
inline constexpr uint8_t kRegistersOrRun = 0x08;
inline constexpr uint8_t kStep = 0x0C;
inline constexpr uint8_t kStartFlag = 0x10;
inline constexpr uint8_t kSync = 0x11;
inline constexpr uint8_t kLongWait = 0x12;
inline constexpr uint8_t kStop = 0x1B;

inline constexpr uint8_t kAck = 0x06;
inline constexpr uint8_t kEot = 0x04;
inline constexpr uint8_t kStx = 0x02;

inline constexpr size_t kMaxData = 128;
inline constexpr size_t kAckLength = 7;
inline constexpr size_t kRegisterBlockLength = 21;
inline constexpr uint32_t kNoStopAddress = 0xFFFFFFFFu;

// A request frame: command byte, body, checksum. The largest is a 128-byte write (134 bytes).
struct Request {
    std::array<uint8_t, kMaxData + 6> bytes{};
    size_t size = 0;
    std::span<const uint8_t> view() const { return {bytes.data(), size}; }
};

// Two's complement of the 8-bit sum: a whole frame sums to 0 modulo 256.
uint8_t checksum(std::span<const uint8_t> bytes);

Request writeMemory(MonitorSpace space, uint32_t address, std::span<const uint8_t> data);
Request readMemory(MonitorSpace space, uint32_t address, uint8_t length);
Request setBreakpointSlot(uint32_t address, uint8_t slot, BreakpointMode mode);
Request readRegisterBlock();
Request run(uint32_t startPc, uint32_t stopAddress);
Request step();
Request startFlag(bool flag);
Request longWait();

enum class ReplyError { None, Short, BadMarker, BadStatus, BadChecksum };

// An acknowledgement: 0x06, status, four bytes, 0x04; accepted with status 0.
ReplyError checkAck(std::span<const uint8_t> reply);
// A data reply: 0x02, n data bytes, checksum; all n + 2 bytes sum to 0.
ReplyError checkDataReply(std::span<const uint8_t> reply, size_t dataLength);
// The program counter that a step's acknowledgement carries in bytes 2 and 3.
uint16_t stepPc(std::span<const uint8_t> ack);

} // namespace frame
} // namespace t51
