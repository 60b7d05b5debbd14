// Small helpers shared by the monitor tests.
#pragma once

#include "sim/monitor/protocol.h"
#include "sim/transport/in_process.h"

#include <cstdint>
#include <vector>

namespace simtest {

using Bytes = std::vector<uint8_t>;

// Appends the checksum that makes the frame sum to 0.
inline Bytes frame(Bytes body) {
    body.push_back(sim::checksumOf(body));
    return body;
}

inline Bytes ack(uint8_t status = 0, uint8_t b2 = 0, uint8_t b3 = 0) { return {0x06, status, b2, b3, 0x00, 0x00, 0x04}; }

inline Bytes readFrame(uint8_t space, uint16_t address, uint8_t length) {
    return frame({0x04, space, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address), length});
}

inline Bytes writeFrame(uint8_t space, uint16_t address, const Bytes &data) {
    Bytes body{0x02, space, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address), static_cast<uint8_t>(data.size())};
    body.insert(body.end(), data.begin(), data.end());
    return frame(body);
}

inline Bytes breakpointFrame(uint8_t mode, uint8_t slot, uint16_t address) {
    return frame({0x06, mode, slot, 0x00, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)});
}

// Run from start; stop < 0 runs without a stop address.
inline Bytes runFrame(uint16_t start, int stop = -1) {
    if (stop < 0) return frame({0x08, 0x00, 0x01, 0x05, static_cast<uint8_t>(start >> 8), static_cast<uint8_t>(start), 0x00, 0xFF, 0xFF});
    return frame({0x08, 0x00, 0x01, 0x05, static_cast<uint8_t>(start >> 8), static_cast<uint8_t>(start), 0x05,
                  static_cast<uint8_t>(stop >> 8), static_cast<uint8_t>(stop)});
}

inline const Bytes kRegisterBlockFrame{0x08, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF6};
inline const Bytes kStepFrame{0x0C, 0xF4};
inline const Bytes kLongWaitFrame{0x12, 0x00, 0x00, 0x00, 0x00, 0xEE};
inline const Bytes kStartFlagFrame{0x10, 0x01, 0xEF};

inline Bytes transact(sim::InProcessBoard &board, const Bytes &request, uint64_t waitUs = 1'000) {
    return board.exchange(std::span<const uint8_t>(request), waitUs);
}

// Data reply 02 data... checksum.
inline Bytes dataReply(const Bytes &data) {
    Bytes out;
    out.reserve(data.size() + 2);
    out.push_back(0x02);
    for (uint8_t b : data) out.push_back(b);
    out.push_back(sim::checksumOf(out));
    return out;
}

inline void loadCode(sim::Cpu51 &cpu, uint16_t address, const Bytes &code) {
    for (size_t i = 0; i < code.size(); ++i) cpu.setCode(static_cast<uint16_t>(address + i), code[i]);
}

// Lets a running program go on in steps of 1 ms of virtual time until it halts.
inline bool runUntilHalted(sim::InProcessBoard &board, unsigned maxMs = 2'000) {
    for (unsigned i = 0; i < maxMs && board.monitor().running(); ++i) board.elapse(1'000);
    return !board.monitor().running();
}

} // namespace simtest
