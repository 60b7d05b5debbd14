// setBreakpoints, setFunctionBreakpoints, setInstructionBreakpoints over the driver's ten.
#include "dap/adapter.h"

namespace t51::dap {
namespace {

Json unverified(Json reply, const std::string &message) {
    reply["verified"] = false;
    reply["message"] = message;
    return reply;
}

} // namespace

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

void Adapter::onSetInstructionBreakpoints(const Request &request) {
    const Json &given = requireArray(request.arguments, "breakpoints");
    std::vector<Wanted> wanted;
    for (const Json &b : given) {
        Wanted w;
        const std::string reference = requireString(b, "instructionReference");
        const int64_t offset = optionalInteger(b, "offset", 0);
        w.reply = {{"instructionReference", reference}};
        MemoryReference place;
        if (!parseMemoryReference(reference, place) || place.memoryClass != T51_CLASS_CODE ||
            static_cast<int64_t>(place.offset) + offset < 0 || static_cast<int64_t>(place.offset) + offset > 0xFFFF) {
            w.ok = false;
            w.reply = unverified(w.reply, "'" + reference + "' is not a code address");
        } else if (!parsePassCount(optionalString(b, "hitCondition"), w.passCount)) {
            w.ok = false;
            w.reply = unverified(w.reply, "the hit condition must be a number of hits (1 to 65535)");
        } else {
            w.address = static_cast<uint32_t>(place.offset + offset);
        }
        wanted.push_back(std::move(w));
    }
    applyBreakpoints("instructions", wanted);
    Json replies = Json::array();
    for (Wanted &w : wanted) replies.push_back(std::move(w.reply));
    respond(request, {{"breakpoints", replies}});
}

void Adapter::onSetFunctionBreakpoints(const Request &request) {
    const Json &given = requireArray(request.arguments, "breakpoints");
    std::vector<Wanted> wanted;
    for (const Json &b : given) {
        Wanted w;
        const std::string name = requireString(b, "name");
        w.reply = Json::object();
        uint32_t address = 0;
        if (!resolveFunction(name, address)) {
            w.ok = false;
            w.reply = unverified(w.reply, "no function '" + name + "' in the program");
        } else if (!parsePassCount(optionalString(b, "hitCondition"), w.passCount)) {
            w.ok = false;
            w.reply = unverified(w.reply, "the hit condition must be a number of hits (1 to 65535)");
        } else {
            w.address = address;
            w.reply["instructionReference"] = formatMemoryReference(T51_CLASS_CODE, w.address);
        }
        wanted.push_back(std::move(w));
    }
    applyBreakpoints("functions", wanted);
    Json replies = Json::array();
    for (Wanted &w : wanted) replies.push_back(std::move(w.reply));
    respond(request, {{"breakpoints", replies}});
}

} // namespace t51::dap
