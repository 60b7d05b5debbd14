#include "sim/monitor/board_engine.h"

#include <algorithm>
#include <cstdio>

namespace sim {

namespace {

const char *requestName(const ParsedRequest &request) {
    switch (request.kind) {
    case ParsedRequest::Kind::Sync: return "sync";
    case ParsedRequest::Kind::Stop: return "stop";
    case ParsedRequest::Kind::BadChecksum: return "bad checksum";
    case ParsedRequest::Kind::Frame: break;
    }
    switch (request.bytes[0]) {
    case cmd::kWriteMemory: return "write memory";
    case cmd::kReadMemory: return "read memory";
    case cmd::kBreakpoint: return "breakpoint slot";
    case cmd::kRegistersOrRun: return request.bytes[1] == 1 ? "register block" : "run";
    case cmd::kStep: return "step";
    case cmd::kStartFlag: return "start flag";
    case cmd::kLongWait: return "long wait";
    default: return "?";
    }
}

const char *haltName(HaltReason reason) {
    switch (reason) {
    case HaltReason::Breakpoint: return "breakpoint";
    case HaltReason::StopAddress: return "stop address";
    case HaltReason::StopByte: return "stop byte";
    case HaltReason::None: break;
    }
    return "none";
}

} // namespace

std::string hexBytes(std::span<const uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size() * 3);
    char buf[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", bytes[i]);
        out += buf;
    }
    return out;
}

BoardEngine::BoardEngine(Cpu51 &cpu, EngineOptions options)
    : options_(std::move(options)), monitor_(cpu, options_.gapUs), faults_(options_.faults) {
    // 8N1: a start bit, 8 data bits and a stop bit per byte.
    if (options_.baud > 0) byteUs_ = std::max<uint64_t>(1, 10'000'000ull / options_.baud);
    monitor_.onInstruction = options_.instructionTrace;
    if (options_.trace) {
        monitor_.onRequest = [this](const ParsedRequest &request, uint64_t timeUs) {
            traceLine(timeUs, "host->board", request.bytes, requestName(request));
        };
    }
}

void BoardEngine::traceLine(uint64_t timeUs, const char *direction, std::span<const uint8_t> bytes, const std::string &note) {
    if (!options_.trace) return;
    char head[48];
    std::snprintf(head, sizeof head, "%10.6f %s ", static_cast<double>(timeUs) / 1e6, direction);
    std::string line = head + hexBytes(bytes);
    if (!note.empty()) line += "  (" + note + ")";
    options_.trace(line);
}

void BoardEngine::received(std::span<const uint8_t> bytes, uint64_t nowUs) {
    for (uint8_t byte : bytes) {
        if (input_.size() >= kMaxQueuedInput) {
            ++overrun_;
            continue;
        }
        // Paced: a byte is there only once its ten bits have crossed the line.
        const uint64_t arrival = byteUs_ ? std::max(nowUs, lastInputUs_) + byteUs_ : nowUs;
        lastInputUs_ = arrival;
        input_.push_back({byte, arrival});
    }
}

std::vector<uint8_t> BoardEngine::advance(uint64_t nowUs) {
    while (pullAtUs_ == kNever && !input_.empty() && input_.front().timeUs <= nowUs) {
        const Timed in = input_.front();
        input_.pop_front();
        releaseDelayed(in.timeUs);
        monitor_.receive(in.byte, in.timeUs);
        handleReplies(in.timeUs);
    }
    if (options_.trace && monitor_.droppedBytes() != droppedSeen_) {
        traceLine(nowUs, "host->board", {}, std::to_string(monitor_.droppedBytes() - droppedSeen_) + " bytes dropped");
    }
    droppedSeen_ = monitor_.droppedBytes();
    monitor_.expire(nowUs);

    noteRunState(nowUs);
    if (monitor_.running()) monitor_.runSlice(options_.sliceInstructions);
    noteRunState(nowUs);

    releaseDelayed(nowUs);
    std::vector<uint8_t> out;
    while (!output_.empty() && output_.front().timeUs <= nowUs) {
        out.push_back(output_.front().byte);
        output_.pop_front();
    }
    if (pullAtUs_ <= nowUs) {
        traceLine(pullAtUs_, "board", {}, "line pulled");
        input_.clear();
        output_.clear();
        delayed_.clear();
        pullAtUs_ = kNever;
        linePulled_ = true;
    }
    return out;
}

bool BoardEngine::takeLinePull() {
    const bool pulled = linePulled_;
    linePulled_ = false;
    return pulled;
}

void BoardEngine::noteRunState(uint64_t nowUs) {
    const bool running = monitor_.running();
    if (options_.trace && running != wasRunning_) {
        char note[64];
        if (running)
            std::snprintf(note, sizeof note, "running from %04X", static_cast<unsigned>(monitor_.cpu().pc()));
        else
            std::snprintf(note, sizeof note, "halted at %04X: %s", static_cast<unsigned>(monitor_.cpu().pc()), haltName(monitor_.lastHalt()));
        traceLine(nowUs, "board", {}, note);
    }
    wasRunning_ = running;
}

uint64_t BoardEngine::nextDeadline() const {
    if (monitor_.running()) return 0;
    uint64_t next = kNever;
    if (!input_.empty()) next = std::min(next, input_.front().timeUs);
    if (!output_.empty()) next = std::min(next, output_.front().timeUs);
    if (!delayed_.empty()) next = std::min(next, delayed_.begin()->first);
    return std::min(next, pullAtUs_);
}

void BoardEngine::handleReplies(uint64_t timeUs) {
    for (MonitorReply &reply : monitor_.takeReplies()) {
        if (pullAtUs_ != kNever) {
            traceLine(timeUs, "board->host", reply.bytes, "line pulled, not sent");
            continue;
        }
        std::optional<FaultOutcome> chosen;
        if (options_.replyFault) chosen = options_.replyFault(monitor_.lastRequest(), reply);
        if (chosen) {
            putOutcome(reply, std::move(*chosen), timeUs);
            continue;
        }
        if (!options_.faults.enabled()) {
            traceLine(timeUs, "board->host", reply.bytes, "");
            putOnWire(reply.bytes, timeUs);
            continue;
        }
        putOutcome(reply, faults_.apply(reply), timeUs);
    }
}

void BoardEngine::putOutcome(const MonitorReply &reply, FaultOutcome outcome, uint64_t timeUs) {
    std::string note = outcome.applied ? std::string("fault: ") + faultName(*outcome.applied) : "";
    if (outcome.lineAfter == LineAfter::Pulled) note += note.empty() ? "line pulled after this" : ", line pulled after this";
    if (outcome.chunks.empty()) traceLine(timeUs, "board->host", reply.bytes, note + ", not sent");
    for (ReplyChunk &chunk : outcome.chunks) {
        if (chunk.delayUs == 0) {
            traceLine(timeUs, "board->host", chunk.bytes, note);
            putOnWire(chunk.bytes, timeUs);
        } else if (outcome.lineAfter == LineAfter::Kept && chunk.delayUs == ReplyChunk::kUntilReleased) {
            traceLine(timeUs, "board->host", chunk.bytes, note + ", held until released");
            held_.push_back(std::move(chunk.bytes));
        } else if (outcome.lineAfter == LineAfter::Kept) {
            traceLine(timeUs, "board->host", chunk.bytes, note + ", held " + std::to_string(chunk.delayUs / 1000) + " ms");
            delayed_.emplace(timeUs + chunk.delayUs, std::move(chunk.bytes));
        }
    }
    if (outcome.lineAfter == LineAfter::Pulled) {
        // The line dies when the last byte before the pull has reached the host.
        pullAtUs_ = output_.empty() ? timeUs : std::max(timeUs, output_.back().timeUs);
    }
}

void BoardEngine::releaseHeld() {
    // Due at once: the next advance puts them on the wire behind whatever is there.
    for (std::vector<uint8_t> &bytes : held_) delayed_.emplace(0, std::move(bytes));
    held_.clear();
}

void BoardEngine::releaseDelayed(uint64_t upToUs) {
    while (!delayed_.empty() && delayed_.begin()->first <= upToUs) {
        auto node = delayed_.extract(delayed_.begin());
        putOnWire(node.mapped(), node.key());
    }
}

void BoardEngine::putOnWire(const std::vector<uint8_t> &bytes, uint64_t timeUs) {
    const uint64_t latencyUs = static_cast<uint64_t>(options_.latencyMs) * 1000;
    for (uint8_t byte : bytes) {
        uint64_t done = std::max(timeUs, lastWireUs_);
        if (byteUs_) done += byteUs_;
        lastWireUs_ = done;
        if (latencyUs == 0) {
            output_.push_back({byte, done});
            continue;
        }
        // The adapter collects bytes and hands them on when its timer runs out, or at once
        // when its buffer fills.
        if (bundleCount_ == 0 || done > bundleFlushUs_) {
            bundleFlushUs_ = done + latencyUs;
            bundleCount_ = 0;
        }
        output_.push_back({byte, bundleFlushUs_});
        if (++bundleCount_ == kAdapterBuffer) {
            // Bytes of the bundle already handed on (a late advance) are not in the queue any more.
            const size_t held = std::min<size_t>(kAdapterBuffer, output_.size());
            for (size_t i = output_.size() - held; i < output_.size(); ++i) output_[i].timeUs = std::min(output_[i].timeUs, done);
            bundleCount_ = 0;
        }
    }
}

} // namespace sim
