// The breakpoints the client sets, by group, over the driver's ten; the requests that set
// them are in requests/.
#include "dap/adapter.h"

namespace t51::dap {

Json unverified(Json reply, const std::string &message) {
    reply["verified"] = false;
    reply["message"] = message;
    return reply;
}

void Adapter::applyBreakpoints(const std::string &group, std::vector<Wanted> &wanted) {
    host::BreakpointList &list = session_->breakpoints();
    auto &mine = breakpoints_[group];
    // Remove first what is no longer wanted (or wanted with another count), so that the
    // room it frees counts for the new ones.
    std::map<uint32_t, uint32_t> wantedCounts;
    for (const Wanted &w : wanted)
        if (w.ok) wantedCounts.emplace(w.address, w.passCount);
    for (auto it = mine.begin(); it != mine.end();) {
        const auto keep = wantedCounts.find(it->first);
        if (keep != wantedCounts.end() && keep->second == it->second.second) {
            ++it;
            continue;
        }
        list.remove(it->second.first);
        it = mine.erase(it);
    }
    for (Wanted &w : wanted) {
        if (!w.ok) continue;
        const uint32_t address = T51_ADDRESS(T51_CLASS_CODE, w.address);
        if (const auto held = mine.find(w.address); held != mine.end()) {
            w.reply["verified"] = true;
            w.reply["id"] = held->second.first;
            continue;
        }
        int id = 0;
        switch (list.add(address, w.passCount, {}, id)) {
        case host::BreakpointOutcome::Done:
            mine[w.address] = {id, w.passCount};
            w.reply["verified"] = true;
            w.reply["id"] = id;
            break;
        case host::BreakpointOutcome::Duplicate:
            // Another kind of breakpoint holds the address: it stops there already.
            w.reply["verified"] = true;
            w.reply["id"] = list.idAt(address);
            w.reply["message"] = "another breakpoint is set at this address";
            break;
        case host::BreakpointOutcome::Refused:
            w.reply = unverified(w.reply, "the target monitor holds at most " +
                                              std::to_string(T51_MONITOR_BREAKPOINTS) + " breakpoints");
            break;
        case host::BreakpointOutcome::DriverInactive:
        case host::BreakpointOutcome::NoSuchBreakpoint:
            w.reply = unverified(w.reply, "the driver is not started");
            break;
        }
    }
}

} // namespace t51::dap
