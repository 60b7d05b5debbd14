// The simulated board between the line and the monitor: models the wire (baud pacing,
// the USB adapter's latency timer), injects faults into replies and traces every frame.
// Pure logic with caller-supplied times: the transports feed it and write what it returns.
#pragma once

#include "sim/monitor/fault_injector.h"
#include "sim/monitor/monitor.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sim {

// Consulted for each reply the monitor makes, with the request it answers: what goes on the
// line in its place (see injectFault, pullLineMidReply). Empty: the reply as made, with the
// seeded faults if any; a reply it picks is not counted by those. Called on the thread that
// advances the engine.
using ReplyFaultHook = std::function<std::optional<FaultOutcome>(const ParsedRequest &request, const MonitorReply &reply)>;

struct EngineOptions {
    unsigned baud = 0;      // 0: bytes cross the line at once; else 8N1 at this rate
    unsigned latencyMs = 0; // USB adapter latency timer: reply bytes held up to this long
    FaultConfig faults;
    ReplyFaultHook replyFault;                      // empty: no hook
    std::function<void(const std::string &)> trace; // one line per frame; empty: no trace
    // Each instruction the user program runs (see Monitor::onInstruction); empty: none.
    std::function<void(const Cpu51 &, uint16_t, uint64_t, uint64_t)> instructionTrace;
    unsigned sliceInstructions = 20'000;            // instructions per advance while running
    uint64_t gapUs = FrameParser::kDefaultGapUs;
};

class BoardEngine {
public:
    static constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();
    // A UART overruns rather than buffer without end; so does the board's input queue.
    static constexpr size_t kMaxQueuedInput = 65'536;
    // The adapter's receive buffer: a full one goes to the host without waiting for the timer.
    static constexpr unsigned kAdapterBuffer = 62;

    BoardEngine(Cpu51 &cpu, EngineOptions options);

    // Bytes that came off the line at nowUs (a transport's read).
    void received(std::span<const uint8_t> bytes, uint64_t nowUs);
    // Acts on every input byte that has arrived by nowUs, runs the user program a slice if it
    // runs, and returns the reply bytes that are due on the line by nowUs.
    std::vector<uint8_t> advance(uint64_t nowUs);
    // The next time advance has something to do: kNever when idle, 0 while the program runs.
    uint64_t nextDeadline() const;
    // True once after an advance in which a reply pulled the line: the transport closes its
    // end when the bytes before the pull are written. Input and replies still on their way
    // are gone with the line; the monitor and the program go on as a board does.
    bool takeLinePull();
    // Reply bytes not yet handed to the transport (queued on the wire or held back).
    bool holdsReplyBytes() const { return !output_.empty() || !delayed_.empty() || !held_.empty(); }
    // Puts the chunks held until released (ReplyChunk::kUntilReleased) on the line now.
    void releaseHeld();

    Monitor &monitor() { return monitor_; }
    uint64_t overrunBytes() const { return overrun_; }

private:
    struct Timed {
        uint8_t byte;
        uint64_t timeUs;
    };
    void handleReplies(uint64_t timeUs);
    void noteRunState(uint64_t nowUs);
    void releaseDelayed(uint64_t upToUs);
    void putOutcome(const MonitorReply &reply, FaultOutcome outcome, uint64_t timeUs);
    void putOnWire(const std::vector<uint8_t> &bytes, uint64_t timeUs);
    void traceLine(uint64_t timeUs, const char *direction, std::span<const uint8_t> bytes, const std::string &note);

    EngineOptions options_;
    Monitor monitor_;
    FaultInjector faults_;
    std::deque<Timed> input_;
    std::deque<Timed> output_;
    std::multimap<uint64_t, std::vector<uint8_t>> delayed_;
    std::vector<std::vector<uint8_t>> held_;
    uint64_t byteUs_ = 0;
    uint64_t lastInputUs_ = 0;
    uint64_t lastWireUs_ = 0;
    uint64_t bundleFlushUs_ = 0;
    unsigned bundleCount_ = 0;
    uint64_t overrun_ = 0;
    uint64_t droppedSeen_ = 0;
    bool wasRunning_ = false;
    uint64_t pullAtUs_ = kNever;     // the line dies once the bytes before this are out
    bool linePulled_ = false;
};

std::string hexBytes(std::span<const uint8_t> bytes);

} // namespace sim
