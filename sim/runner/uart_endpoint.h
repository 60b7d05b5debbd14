// The far end of the simulated serial port in a headless run: frames the program sends go
// to a sink (standard output, a file, a pseudo-terminal); bytes for it come from a file
// descriptor (a file, standard input, the pseudo-terminal).
#pragma once

#include "sim/cpu/cpu51.h"
#include "sim/runner/byte_sink.h"

#include <array>
#include <cstdint>

namespace sim {

class UartEndpoint : public SerialLine {
public:
    // out may be null (output dropped); inputFd -1 means nothing ever arrives. The endpoint
    // does not own the descriptor.
    UartEndpoint(ByteSink *out, int inputFd) : out_(out), inputFd_(inputFd) {}

    void transmitted(uint8_t byte, bool ninthBit) override;
    int nextToReceive() override;

    uint64_t sent() const { return sent_; }
    uint64_t received() const { return received_; }

private:
    ByteSink *out_;
    int inputFd_;
    std::array<uint8_t, 256> input_{};
    size_t inputHead_ = 0, inputTail_ = 0;
    bool inputEnded_ = false;
    unsigned pollCountdown_ = 0;
    uint64_t sent_ = 0, received_ = 0;
};

} // namespace sim
