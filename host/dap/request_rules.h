// Every request the adapter serves, with its rules, in one table: the name, what happens
// to it while the target runs, whether it needs a target, and the capabilities it lets
// initialize announce. initialize, dispatch and the poll while the target runs all read it.
#pragma once

#include <string>
#include <vector>

#include "dap/requests.h"

namespace t51::dap {

class Adapter;

// What becomes of a request that comes while the target runs.
enum class WhileRunning {
    Answer,    // answered at once (pause, threads)
    HaltFirst, // the target is stopped, the request answered, then the run goes on
    Refuse,    // refused with "the target is running: pause it first"
};

struct RequestRule {
    const char *name;
    void (Adapter::*handler)(const Request &request);
    WhileRunning whileRunning;
    bool needsTarget;                       // refused before launch or attach
    bool endsSession;                       // a run it interrupts does not go on
    std::vector<const char *> capabilities; // announced by initialize
};

const std::vector<RequestRule> &requestRules();
// Null for a request the adapter does not serve.
const RequestRule *findRequest(const std::string &name);
// The capabilities of every request, each true.
Json announcedCapabilities();

} // namespace t51::dap
