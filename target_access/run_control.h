// Stepping, running, stopping.
#pragma once

#include <chrono>
#include <cstdint>

namespace t51 {

struct DriverState;

struct RunRequest {
    enum class Kind { Step, Run };
    Kind kind = Kind::Run;
    uint32_t count = 0;       // steps, for a step series
    uint32_t stopAddress = 0; // for a run: where the monitor stops by itself, or none
};

enum class RunOutcome {
    Finished, // the series or run has ended and the link is up
    Refused,  // another step series or run is in progress: nothing was done
    LinkGone, // the driver was exited meanwhile: the port is closed and the host told
};

// Claims the target, steps or runs until the target has stopped for good, and lets it go.
RunOutcome executeRun(DriverState &s, const RunRequest &request);
void runUntilStop(DriverState &s, uint32_t stopAddress);
void waitForStop(DriverState &s);

enum class StopRequest { SentToRun, NothingRan };
// Asks a run in progress on another thread to stop; with nothing running, the request
// stays pending and the next go or step is used up by it.
StopRequest requestStop(DriverState &s);

// The end of every go or step request: the registers as the target holds them now, and
// the program counter for the host.
void handOverProgramCounter(DriverState &s);

// Waits until no step series or run is in progress, at most `bound`; false when one still is.
bool awaitRunEnd(const DriverState &s, std::chrono::milliseconds bound);

} // namespace t51
