// The monitor program of the simulated board: answers the driver's requests over a Cpu51
// and runs the user program. Pure logic: bytes in with their arrival times, reply bytes
// out, and the CPU advanced in slices while the program runs.
#pragma once

#include "sim/cpu/cpu51.h"
#include "sim/monitor/frame_parser.h"
#include "sim/monitor/protocol.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace sim {

// One reply as the monitor sends it, with the request byte that asked for it.
struct MonitorReply {
    enum class Form { SyncAnswer, Ack, Data };
    Form form = Form::Ack;
    uint8_t request = 0;
    std::vector<uint8_t> bytes;
};

enum class HaltReason { None, Breakpoint, StopAddress, StopByte };

class Monitor {
public:
    static constexpr unsigned kBreakpointSlots = 10;

    explicit Monitor(Cpu51 &cpu, uint64_t gapUs = FrameParser::kDefaultGapUs);

    // One byte from the driver, arrived at timeUs.
    void receive(uint8_t byte, uint64_t timeUs);
    // Lets the parser drop a partial frame that has gone stale by nowUs.
    void expire(uint64_t nowUs) { parser_.expire(nowUs); }

    // Runs the user program for at most maxInstructions (interrupt entries count as one);
    // returns how many it executed. Does nothing while halted.
    unsigned runSlice(unsigned maxInstructions);

    bool running() const { return running_; }
    const Cpu51 &cpu() const { return cpu_; }
    HaltReason lastHalt() const { return lastHalt_; }
    const std::array<std::optional<uint16_t>, kBreakpointSlots> &breakpoints() const { return slots_; }
    bool startFlag() const { return startFlag_; }
    uint64_t droppedBytes() const { return parser_.droppedBytes(); }

    // Replies produced since the last call, oldest first.
    std::vector<MonitorReply> takeReplies();
    // The latest request completed. The monitor answers within the receive that completes a
    // request, so the replies taken after a receive answer this one.
    const ParsedRequest &lastRequest() const { return lastRequest_; }

    // Called with every request the parser completes (sync and stop bytes included).
    std::function<void(const ParsedRequest &, uint64_t timeUs)> onRequest;
    // Called after each step of the user program (a run or a single step) with the PC,
    // cycle and instruction counts from before it: the instruction trace.
    std::function<void(const Cpu51 &, uint16_t pc, uint64_t cycles, uint64_t instructions)> onInstruction;

private:
    void handle(const ParsedRequest &request);
    void stepTraced();
    void handleFrame(std::span<const uint8_t> frame);
    void readMemory(std::span<const uint8_t> frame);
    void writeMemory(std::span<const uint8_t> frame);
    void setBreakpoint(std::span<const uint8_t> frame);
    void registersOrRun(std::span<const uint8_t> frame);
    void step();
    void ack(uint8_t request, Status status, uint8_t b2 = 0, uint8_t b3 = 0);
    void data(uint8_t request, std::span<const uint8_t> bytes);
    void halt(HaltReason reason);
    void rebuildBreakpointMap();

    Cpu51 &cpu_;
    FrameParser parser_;
    std::vector<MonitorReply> replies_;
    std::array<std::optional<uint16_t>, kBreakpointSlots> slots_{};
    std::bitset<65536> breakAt_;
    std::optional<uint16_t> stopAddress_;
    bool running_ = false;
    bool firstInstruction_ = false;
    bool nextSyncIsZero_ = true;
    bool startFlag_ = false;
    HaltReason lastHalt_ = HaltReason::None;
    ParsedRequest lastRequest_;
};

} // namespace sim
