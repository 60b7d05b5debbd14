// next: by line where the program counter is on one, else by instruction; over a call,
// to its return (a breakpoint inside still stops it).
#include "dap/adapter.h"

namespace t51::dap {

void Adapter::onNext(const Request &request) {
    const bool byLine = !byInstruction(request.arguments) && lineAt(session_->pc());
    respond(request);
    step(byLine ? session::StepMode::LineOver : session::StepMode::InstructionOver);
}

} // namespace t51::dap
