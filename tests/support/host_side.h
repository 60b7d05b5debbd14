// The host's side of breakpoints and downloads, as a host debugger keeps it: a doubly
// linked breakpoint list in its own memory and a HostService that records what the
// driver asks for and serves download ranges.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "driver/driver_instance.h"
#include "harness/breakpoint_chain.h"
#include "tether51/host.h"

namespace t51::test {

// The harness's list, handed to the driver directly.
struct HostBreakpoints : host::BreakpointChain {
    T51BreakpointRecord &add(uint32_t address, bool enabled = true, uint32_t passCount = 1,
                             const char *command = nullptr) {
        return append(address, enabled ? host::BreakpointState::Enabled : host::BreakpointState::Disabled, passCount,
                      command);
    }
    void handToDriver(DriverState &s = driverState()) { s.hostBreakpointList = &head; }
};

// HostService is a plain function pointer, so the recorder it reports to is a global.
struct HostServiceLog {
    std::mutex mutex;
    std::vector<std::string> commands;
    std::vector<T51ProgressRecord> progress; // a copy of the record at every request 2
    std::vector<T51DownloadRange> ranges;    // served by request 15, the last of length 0
    int rangeWalksStarted = 0;

    static HostServiceLog *&current() {
        static HostServiceLog *log = nullptr;
        return log;
    }
    void install(DriverState &s = driverState()) {
        current() = this;
        s.hostService = &serve;
    }
    std::vector<std::string> commandsSoFar() {
        std::lock_guard lock(mutex);
        return commands;
    }
    std::vector<int> progressPercents(int job) {
        std::vector<int> out;
        for (const auto &p : progress)
            if (p.job == job) out.push_back(p.percent);
        return out;
    }

    static uintptr_t T51_CALL serve(uint32_t request, uintptr_t argument) {
        HostServiceLog &log = *current();
        std::lock_guard lock(log.mutex);
        switch (request) {
        case T51_SERVICE_PROGRESS: log.progress.push_back(*reinterpret_cast<T51ProgressRecord *>(argument)); break;
        case T51_SERVICE_COMMAND: log.commands.emplace_back(reinterpret_cast<const char *>(argument)); break;
        case T51_SERVICE_NEXT_RANGE: {
            if (log.ranges.empty()) return 0;
            if (argument == 0) {
                ++log.rangeWalksStarted;
                return reinterpret_cast<uintptr_t>(&log.ranges[0]);
            }
            const auto *previous = reinterpret_cast<const T51DownloadRange *>(argument);
            return reinterpret_cast<uintptr_t>(previous + 1);
        }
        default: break;
        }
        return 0;
    }
};

} // namespace t51::test
