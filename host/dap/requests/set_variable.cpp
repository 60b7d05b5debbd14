// setVariable: a register, or a C variable, member or element, written on the target.
#include "dap/adapter.h"
#include "session/text.h"

namespace t51::dap {

void Adapter::onSetVariable(const Request &request) {
    const int64_t reference = requireInteger(request.arguments, "variablesReference");
    const std::string name = requireString(request.arguments, "name");
    const std::string value = requireString(request.arguments, "value");
    if (reference != refs::kRegisters) {
        respond(request, setSourceVariable(reference, name, value));
        return;
    }
    std::string error;
    if (!session_->setRegister(name, value, error)) throw session::argumentError(error);
    for (const host::RegisterValue &r : session_->registers())
        if (session::lowerCase(r.name) == session::lowerCase(name)) {
            respond(request, {{"value", r.text}, {"variablesReference", 0}});
            return;
        }
    respond(request, {{"value", value}, {"variablesReference", 0}});
}

} // namespace t51::dap
