// setFunctionBreakpoints: breakpoints at the entry of C functions or code labels.
#include "dap/adapter.h"

namespace t51::dap {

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
