// A run of the target that notices a board that has gone, once for every front end. While
// the target runs, the board is asked whether it is still there: a board that is gone
// cannot answer a stop, so the driver is ended, which ends the run. After a run, only a
// target that answers has stopped where the driver says (the driver reports no failed
// step or stop); the front end words the outcome with runEndText.
#pragma once

#include <functional>
#include <string>

#include "harness/harness.h"

namespace t51::session {

enum class RunEnd {
    ByItself,      // a breakpoint, the stop address, or the step's end
    StopAsked,     // stopped because `stopWanted` said so
    BoardGone,     // the board went away while the target ran
    DriverStopped, // the driver reported the link lost
    NoAnswer,      // the target does not answer after the run: its state is unknown
};

// True for the ends after which the session cannot go on.
inline bool linkLost(RunEnd end) {
    return end == RunEnd::BoardGone || end == RunEnd::DriverStopped || end == RunEnd::NoAnswer;
}

struct RunWatch {
    std::function<bool()> boardAlive; // may be empty: a board that cannot go away
    std::function<bool()> stopWanted; // asked every poll until it says yes; the stop goes once
    bool probeAfter = true;           // ask the monitor after the run (a single step need not)
};

// Runs `work` (a goStep call) on the harness's worker under `watch`.
RunEnd watchedRun(host::Harness &harness, const std::function<void()> &work, const RunWatch &watch);

// Why the session ended, for a lost end: "the board on /dev/pts/3 is gone: ...".
std::string runEndText(RunEnd end, const std::string &deviceLabel);

} // namespace t51::session
