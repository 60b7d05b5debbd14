// evaluate: watch and hover expressions.
#include "dap/adapter.h"
#include "session/text.h"

namespace t51::dap {

// A C expression over the program's debug information; else a register by name, or a
// byte of memory at a location as dbg51 reads one ("X:0x0100", "D:0x81", a map label).
void Adapter::onEvaluate(const Request &request) {
    const std::string expression = requireString(request.arguments, "expression");
    const std::string wanted = session::lowerCase(expression);
    // C first, as print reads it; then what works without debug information.
    std::string sourceError;
    if (hasSymbols()) {
        Json body;
        if (evaluateSource(expression, frameIndex(request.arguments), body, sourceError)) {
            respond(request, body);
            return;
        }
    }
    for (const host::RegisterValue &r : session_->registers())
        if (session::lowerCase(r.name) == wanted) {
            respond(request, {{"result", r.text}, {"variablesReference", 0}});
            return;
        }
    host::MemoryLocation location;
    std::string error;
    if (!host::parseLocation(expression, T51_CLASS_DIRECT_DATA, &session_->labels(), location, error))
        throw session::notFound(sourceError.empty() ? error : sourceError);
    uint8_t byte = 0;
    if (!session_->readMemory(location.memoryClass, location.offset, &byte, 1, error))
        throw session::targetError(error);
    respond(request, {{"result", hexNumber(byte, 2)},
                      {"variablesReference", 0},
                      {"memoryReference", formatMemoryReference(location.memoryClass, location.offset)}});
}

} // namespace t51::dap
