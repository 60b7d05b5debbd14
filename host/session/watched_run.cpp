#include "session/watched_run.h"

namespace t51::session {

RunEnd watchedRun(host::Harness &harness, const std::function<void()> &work, const RunWatch &watch) {
    bool boardGone = false, stopSent = false;
    harness.runOnWorker(work, [&] {
        if (watch.boardAlive && !watch.boardAlive()) {
            boardGone = true;
            return host::Harness::RunRequest::Abandon;
        }
        if (stopSent || !watch.stopWanted || !watch.stopWanted()) return host::Harness::RunRequest::Continue;
        stopSent = true;
        return host::Harness::RunRequest::Stop;
    });
    if (boardGone) return RunEnd::BoardGone;
    if (harness.linkLost()) return RunEnd::DriverStopped;
    if (watch.probeAfter && !harness.probeMonitor()) return RunEnd::NoAnswer;
    return stopSent ? RunEnd::StopAsked : RunEnd::ByItself;
}

std::string runEndText(RunEnd end, const std::string &deviceLabel) {
    switch (end) {
    case RunEnd::BoardGone:
        return "the board on " + deviceLabel + " is gone: the run has ended, the target's state is unknown";
    case RunEnd::DriverStopped: return "the driver stopped while the target ran";
    case RunEnd::NoAnswer: return "the target did not answer: its state is unknown";
    case RunEnd::ByItself:
    case RunEnd::StopAsked: break;
    }
    return {};
}

} // namespace t51::session
