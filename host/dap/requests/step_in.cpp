// stepIn: by line where the program counter is on one (into calls with line
// information), else one instruction.
#include "dap/adapter.h"

namespace t51::dap {

void Adapter::onStepIn(const Request &request) {
    const bool byLine = !byInstruction(request.arguments) && lineAt(session_->pc());
    respond(request);
    step(byLine ? session::StepMode::LineInto : session::StepMode::Instruction);
}

} // namespace t51::dap
