// Faults that sim51 puts into its replies on purpose, from a seed, so that the driver's
// handling of a bad line can be exercised and repeated exactly.
#pragma once

#include "sim/monitor/monitor.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace sim {

enum class FaultKind { Drop, Corrupt, Delay, Silent, Status, Garbage, Late, Truncate };

struct FaultConfig {
    uint32_t seed = 1;
    std::vector<FaultKind> kinds;   // the random ones; Silent is governed by silentAfter
    unsigned ratePercent = 10;      // chance that one reply gets one of the kinds
    std::optional<unsigned> silentAfter; // answer nothing after this many replies
    bool enabled() const { return !kinds.empty() || silentAfter.has_value(); }
};

// Parses "drop,corrupt,delay,silent=N,status,garbage,late,truncate" (any subset).
// Returns an error text, empty on success.
std::string parseFaultList(const std::string &list, FaultConfig &config);
const char *faultName(FaultKind kind);

// A piece of reply to send after a delay counted from the moment the monitor replied.
struct ReplyChunk {
    // Kept off the line until BoardEngine::releaseHeld(): a reply that comes after the
    // driver gave up, at a moment a test picks rather than at a time it has to guess.
    static constexpr uint64_t kUntilReleased = std::numeric_limits<uint64_t>::max();
    std::vector<uint8_t> bytes;
    uint64_t delayUs = 0;
};

// Whether the line survives the reply: a pulled adapter ends it after the chunks sent so far.
enum class LineAfter { Kept, Pulled };

struct FaultOutcome {
    std::vector<ReplyChunk> chunks;  // empty when the reply is dropped
    std::optional<FaultKind> applied;
    LineAfter lineAfter = LineAfter::Kept;
};

// One fault of the given kind on this one reply, as an injector seeded with seed makes it.
FaultOutcome injectFault(const MonitorReply &reply, FaultKind kind, uint32_t seed);
// The adapter pulled out in the middle of the reply: its first half is on the line, then
// the line is dead.
FaultOutcome pullLineMidReply(const MonitorReply &reply);

class FaultInjector {
public:
    explicit FaultInjector(FaultConfig config) : config_(std::move(config)), rng_(config_.seed) {}
    FaultOutcome apply(const MonitorReply &reply);

    // How long the driver waits for this reply before it gives up (its read attempts).
    static uint64_t readWindowUs(const MonitorReply &reply);

private:
    FaultConfig config_;
    std::mt19937 rng_;
    uint64_t replies_ = 0;
};

} // namespace sim
