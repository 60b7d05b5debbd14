// scopes: Locals, Globals, Registers and one scope per peripheral panel.
#include "dap/adapter.h"
#include "session/source_session.h"

namespace t51::dap {

void Adapter::onScopes(const Request &request) {
    const int64_t frameId = requireInteger(request.arguments, "frameId");
    if (frames_.empty()) frames_ = unwind();
    Json scopes = Json::array();
    const size_t index = frameId >= 1 && static_cast<size_t>(frameId) <= frames_.size() ? frameId - 1 : 0;
    if (source_ && frames_[index].function)
        scopes.push_back({{"name", "Locals"},
                          {"presentationHint", "locals"},
                          {"variablesReference", refs::kFirstLocals + static_cast<int64_t>(index)},
                          {"expensive", false}});
    if (source_ && !source_->info().symbols.empty())
        scopes.push_back({{"name", "Globals"}, {"variablesReference", refs::kGlobals}, {"expensive", false}});
    scopes.push_back({{"name", "Registers"},
                      {"presentationHint", "registers"},
                      {"variablesReference", refs::kRegisters},
                      {"expensive", false}});
    const std::vector<std::string> panels = session_->panelNames();
    for (size_t i = 0; i < panels.size(); ++i)
        scopes.push_back({{"name", panels[i]},
                          {"variablesReference", refs::kFirstPanel + static_cast<int64_t>(i)},
                          {"expensive", true}});
    respond(request, {{"scopes", scopes}});
}

} // namespace t51::dap
