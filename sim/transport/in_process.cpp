#include "sim/transport/in_process.h"

#include <algorithm>

namespace sim {

namespace {
constexpr uint64_t kRunningTickUs = 1'000;
}

InProcessBoard::InProcessBoard(EngineOptions options)
    : cpu_(std::make_unique<Cpu51>()), engine_((cpu_->reset(), *cpu_), std::move(options)) {}

void InProcessBoard::send(std::span<const uint8_t> bytes) {
    engine_.received(bytes, nowUs_);
    const auto out = engine_.advance(nowUs_);
    received_.insert(received_.end(), out.begin(), out.end());
}

void InProcessBoard::elapse(uint64_t us) {
    const uint64_t end = nowUs_ + us;
    while (true) {
        const auto out = engine_.advance(nowUs_);
        received_.insert(received_.end(), out.begin(), out.end());
        if (nowUs_ >= end) break;
        const uint64_t deadline = engine_.nextDeadline();
        const uint64_t next = deadline == 0 ? nowUs_ + kRunningTickUs : deadline;
        nowUs_ = std::min(std::max(next, nowUs_ + 1), end);
    }
}

std::vector<uint8_t> InProcessBoard::take() {
    std::vector<uint8_t> out;
    out.swap(received_);
    return out;
}

std::vector<uint8_t> InProcessBoard::exchange(std::span<const uint8_t> request, uint64_t waitUs) {
    send(request);
    elapse(waitUs);
    return take();
}

} // namespace sim
