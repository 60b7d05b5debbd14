#include "dap/client_policy.h"

namespace t51::dap {

bool sameToken(std::string_view given, std::string_view expected) {
    unsigned difference = given.size() == expected.size() ? 0u : 1u;
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto mine = static_cast<unsigned char>(expected[i]);
        const auto theirs = i < given.size() ? static_cast<unsigned char>(given[i]) : 0u;
        difference |= mine ^ theirs;
    }
    return difference == 0;
}

std::string namedTool(const nlohmann::json &arguments) {
    if (!arguments.is_object()) return {};
    for (const char *name : {"driver", "sim51"})
        if (arguments.contains(name)) return name;
    return {};
}

} // namespace t51::dap
