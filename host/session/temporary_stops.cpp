#include "session/temporary_stops.h"

#include <vector>

#include "tether51/host.h"

namespace t51::session {

std::optional<Stop> runToAnyOf(host::BreakpointList &breakpoints, std::span<const uint32_t> stops,
                               const std::function<Stop(uint32_t)> &runUntil) {
    if (stops.empty()) return std::nullopt;
    std::vector<uint32_t> others;
    for (uint32_t address : stops.subspan(1)) others.push_back(T51_ADDRESS(T51_CLASS_CODE, address & 0xFFFF));
    if (!breakpoints.setTemporary(others)) return std::nullopt;
    struct Clear {
        host::BreakpointList &list;
        ~Clear() { list.clearTemporary(); }
    } clear{breakpoints};
    return runUntil(stops.front());
}

} // namespace t51::session
