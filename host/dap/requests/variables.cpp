// variables: the registers, a peripheral panel, the C variables of a scope or the
// children of a structure or array, a page at a time (start and count).
#include <algorithm>

#include "dap/adapter.h"

namespace t51::dap {
namespace {

Json page(const Json &all, uint32_t start, std::optional<uint32_t> count) {
    Json out = Json::array();
    const size_t end = count ? std::min<size_t>(all.size(), size_t{start} + *count) : all.size();
    for (size_t i = start; i < end; ++i) out.push_back(all[i]);
    return out;
}

} // namespace

void Adapter::onVariables(const Request &request) {
    const int64_t reference = requireInteger(request.arguments, "variablesReference");
    const int64_t start = optionalInteger(request.arguments, "start", 0);
    const int64_t count = optionalInteger(request.arguments, "count", 0);
    if (start < 0 || start > UINT32_MAX) throw session::argumentError("argument 'start' is out of range");
    if (count < 0 || count > UINT32_MAX) throw session::argumentError("argument 'count' is out of range");
    Page wanted;
    wanted.start = static_cast<uint32_t>(start);
    if (count > 0) wanted.count = static_cast<uint32_t>(count); // 0: all, as the protocol has it
    const std::string filter = optionalString(request.arguments, "filter");
    wanted.indexedOnly = filter == "indexed";
    wanted.namedOnly = filter == "named";

    Json variables = Json::array();
    if (reference == refs::kRegisters) {
        for (const host::RegisterValue &r : session_->registers())
            variables.push_back({{"name", r.name}, {"value", r.text}, {"variablesReference", 0}});
    } else if (reference >= refs::kFirstPanel && reference < refs::kFirstLocals) {
        Panel panel;
        if (!session_->readPanel(static_cast<size_t>(reference - refs::kFirstPanel), panel))
            throw session::notFound("no such variables reference");
        for (const PanelCell &cell : panel.cells) {
            std::string name = cell.label;
            while (!name.empty() && (name.back() == ':' || name.back() == ' ')) name.pop_back();
            variables.push_back({{"name", name},
                                 {"value", cell.value},
                                 {"variablesReference", 0},
                                 {"presentationHint", {{"attributes", Json::array({"readOnly"})}}}});
        }
    } else {
        // The source side reads only the elements of the page it is asked for.
        respond(request, {{"variables", sourceVariables(reference, wanted)}});
        return;
    }
    respond(request, {{"variables", page(variables, wanted.start, wanted.count)}});
}

} // namespace t51::dap
