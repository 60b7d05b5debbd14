// The far end of serial port 0 in the core's tests: records each frame with the cycle count at
// which it was out and hands the program queued bytes.
#pragma once

#include "sim/cpu/cpu51.h"

#include <deque>
#include <vector>

namespace sim::test {

struct RecordingLine : SerialLine {
    explicit RecordingLine(const Cpu51 &c) : cpu(c) {}
    const Cpu51 &cpu;
    struct Frame {
        uint8_t byte;
        bool ninth;
        uint64_t cycle;
    };
    std::vector<Frame> sent;
    std::deque<uint8_t> toReceive;
    bool echo = false; // queue every sent byte plus one for the program to receive
    void transmitted(uint8_t byte, bool ninth) override
    {
        sent.push_back({byte, ninth, cpu.cycles()});
        if (echo)
            toReceive.push_back(static_cast<uint8_t>(byte + 1));
    }
    int nextToReceive() override
    {
        if (toReceive.empty())
            return -1;
        int b = toReceive.front();
        toReceive.pop_front();
        return b;
    }
};

} // namespace sim::test
