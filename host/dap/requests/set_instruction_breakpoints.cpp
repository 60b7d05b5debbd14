// setInstructionBreakpoints: breakpoints at code addresses, with hit counts.
#include "dap/adapter.h"

namespace t51::dap {

void Adapter::onSetInstructionBreakpoints(const Request &request) {
    const Json &given = requireArray(request.arguments, "breakpoints");
    std::vector<Wanted> wanted;
    for (const Json &b : given) {
        Wanted w;
        const std::string reference = requireString(b, "instructionReference");
        const int64_t offset = optionalInteger(b, "offset", 0);
        w.reply = {{"instructionReference", reference}};
        MemoryReference place;
        std::optional<uint32_t> address;
        if (parseMemoryReference(reference, place) && place.memoryClass == T51_CLASS_CODE)
            address = placeBytes(place.offset, offset, 1, host::spaceSize(T51_CLASS_CODE));
        if (!address) {
            w.ok = false;
            w.reply = unverified(w.reply, "'" + reference + "' is not a code address");
        } else if (!parsePassCount(optionalString(b, "hitCondition"), w.passCount)) {
            w.ok = false;
            w.reply = unverified(w.reply, "the hit condition must be a number of hits (1 to 65535)");
        } else {
            w.address = *address;
        }
        wanted.push_back(std::move(w));
    }
    applyBreakpoints("instructions", wanted);
    Json replies = Json::array();
    for (Wanted &w : wanted) replies.push_back(std::move(w.reply));
    respond(request, {{"breakpoints", replies}});
}

} // namespace t51::dap
