#include "sim/monitor/fault_injector.h"

#include <sstream>

namespace sim {

namespace {
struct Named {
    FaultKind kind;
    const char *name;
};
constexpr Named kNames[] = {
    {FaultKind::Drop, "drop"},       {FaultKind::Corrupt, "corrupt"}, {FaultKind::Delay, "delay"},
    {FaultKind::Silent, "silent"},   {FaultKind::Status, "status"},   {FaultKind::Garbage, "garbage"},
    {FaultKind::Late, "late"},       {FaultKind::Truncate, "truncate"},
};
} // namespace

const char *faultName(FaultKind kind) {
    for (const auto &n : kNames)
        if (n.kind == kind) return n.name;
    return "?";
}

std::string parseFaultList(const std::string &list, FaultConfig &config) {
    std::stringstream in(list);
    std::string item;
    while (std::getline(in, item, ',')) {
        if (item.empty()) continue;
        std::string name = item, value;
        if (const auto eq = item.find('='); eq != std::string::npos) {
            name = item.substr(0, eq);
            value = item.substr(eq + 1);
        }
        const Named *found = nullptr;
        for (const auto &n : kNames)
            if (name == n.name) found = &n;
        if (!found) return "unknown fault '" + name + "'";
        if (found->kind == FaultKind::Silent) {
            if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos || value.size() > 9)
                return "silent needs a count: silent=N";
            config.silentAfter = static_cast<unsigned>(std::stoul(value));
            continue;
        }
        if (!value.empty()) return "fault '" + name + "' takes no value";
        config.kinds.push_back(found->kind);
    }
    return {};
}

FaultOutcome injectFault(const MonitorReply &reply, FaultKind kind, uint32_t seed) {
    FaultConfig config;
    config.seed = seed;
    config.kinds = {kind};
    config.ratePercent = 100;
    return FaultInjector(config).apply(reply);
}

FaultOutcome pullLineMidReply(const MonitorReply &reply) {
    FaultOutcome out;
    out.chunks.push_back({{reply.bytes.begin(), reply.bytes.begin() + static_cast<std::ptrdiff_t>(reply.bytes.size() / 2)}, 0});
    out.lineAfter = LineAfter::Pulled;
    return out;
}

uint64_t FaultInjector::readWindowUs(const MonitorReply &reply) {
    // The driver waits at most 10 ms per byte asked for in each read call; a first sync
    // answer counts within 10 calls of 1 byte, a framed reply within 10 calls (500 for the
    // long-wait acknowledgement) of the whole reply.
    if (reply.form == MonitorReply::Form::SyncAnswer) return 100'000;
    const uint64_t calls = reply.request == cmd::kLongWait ? 500 : 10;
    return calls * 10'000 * reply.bytes.size();
}

FaultOutcome FaultInjector::apply(const MonitorReply &reply) {
    FaultOutcome out;
    ++replies_;
    if (config_.silentAfter && replies_ > *config_.silentAfter) {
        out.applied = FaultKind::Silent;
        return out;
    }
    ReplyChunk chunk{reply.bytes, 0};
    if (config_.kinds.empty() || std::uniform_int_distribution<unsigned>(0, 99)(rng_) >= config_.ratePercent) {
        out.chunks.push_back(std::move(chunk));
        return out;
    }
    const FaultKind kind = config_.kinds[std::uniform_int_distribution<size_t>(0, config_.kinds.size() - 1)(rng_)];
    auto pick = [this](uint64_t lo, uint64_t hi) { return std::uniform_int_distribution<uint64_t>(lo, hi)(rng_); };
    const uint64_t window = readWindowUs(reply);
    std::vector<uint8_t> &bytes = chunk.bytes;
    switch (kind) {
    case FaultKind::Drop: out.applied = kind; return out;
    case FaultKind::Corrupt: bytes[pick(0, bytes.size() - 1)] ^= static_cast<uint8_t>(pick(1, 255)); break;
    case FaultKind::Delay: chunk.delayUs = pick(1'000, window / 4); break;
    case FaultKind::Late: chunk.delayUs = window + 50'000; break;
    case FaultKind::Status:
        // A refusal in place of the answer; a sync answer has no status to spoil.
        if (reply.form == MonitorReply::Form::SyncAnswer) {
            out.chunks.push_back(std::move(chunk));
            return out;
        }
        bytes = makeAck(Status::Injected);
        break;
    case FaultKind::Garbage: {
        std::vector<uint8_t> noise(pick(1, 4));
        for (auto &b : noise) b = static_cast<uint8_t>(pick(0, 255));
        bytes.insert(bytes.begin(), noise.begin(), noise.end());
        break;
    }
    case FaultKind::Truncate:
        if (bytes.size() < 2) {
            out.applied = FaultKind::Drop;
            return out;
        }
        bytes.resize(pick(1, bytes.size() - 1));
        break;
    case FaultKind::Silent: break;
    }
    out.applied = kind;
    out.chunks.push_back(std::move(chunk));
    return out;
}

} // namespace sim
