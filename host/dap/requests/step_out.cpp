// stepOut: to the caller's frame found on the stack; without line information, to the
// return address on top of the stack, high byte at SP and low byte below it, as LCALL
// and ACALL push it.
#include "dap/adapter.h"
#include "program/mcs51/sfr.h"

namespace t51::dap {

void Adapter::onStepOut(const Request &request) {
    if (!byInstruction(request.arguments) && hasLines()) {
        const std::vector<FrameView> frames = unwind();
        if (frames.size() >= 2) {
            respond(request);
            step(session::StepMode::Out, session::ReturnPoint{frames[1].pc, frames[1].stackAfterReturn});
            if (session_ && session_->pc() == frames[1].pc) returnedFrom_ = frames[0].function;
            return;
        }
        // In a known function with no caller on the stack (main): what lies on the stack
        // is no return address.
        if (!frames.empty() && frames.front().function)
            throw session::refused("stepOut: no caller found on the stack (the outermost frame)");
    }
    uint8_t sp = 0;
    uint8_t bytes[2] = {};
    std::string error;
    if (!session_->readMemory(T51_CLASS_DIRECT_DATA, program::mcs51::sfr::kSp, &sp, 1, error))
        throw session::targetError(error);
    if (sp < 1) throw session::refused("the stack holds no return address");
    if (!session_->readMemory(T51_CLASS_INDIRECT_DATA, sp - 1u, bytes, 2, error)) throw session::targetError(error);
    respond(request);
    step(session::StepMode::Out,
         session::ReturnPoint{static_cast<uint32_t>(bytes[1]) << 8 | bytes[0], static_cast<uint8_t>(sp - 2)});
}

} // namespace t51::dap
