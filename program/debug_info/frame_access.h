// The target as one frame of the call stack sees it: memory as it is, and r0 to r7 where
// the frame's registers are (the registers themselves, the stack slots its code pushed
// them to before a call, or nowhere), and the frame pointer of its reentrant function. A
// register that is nowhere, or holds nothing kept, reads as unavailable and cannot be
// written.
#pragma once

#include "program/debug_info/expression.h"
#include "program/debug_info/frame_registers.h"

namespace t51::program::debug {

class FrameAccess : public TargetAccess {
public:
    FrameAccess(TargetAccess &target, const FrameRegisters &registers) : target_(target), registers_(registers) {}

    bool read(Space space, uint32_t address, uint8_t *bytes, uint32_t count, std::string &error) override {
        return target_.read(space, address, bytes, count, error);
    }
    bool write(Space space, uint32_t address, const uint8_t *bytes, uint32_t count, std::string &error) override {
        return target_.write(space, address, bytes, count, error);
    }
    bool readRegister(const std::string &name, uint8_t &value, std::string &error) override;
    bool writeRegister(const std::string &name, uint8_t value, std::string &error) override;
    bool framePointer(uint8_t &value, std::string &error) override;
    bool registerKnown(const std::string &name) const override;
    std::string registerOwner(const std::string &name) const override;

private:
    TargetAccess &target_;
    FrameRegisters registers_;
};

// "r0" to "r7" (either case) as 0 to 7; -1 for any other name.
int registerIndex(const std::string &name);

} // namespace t51::program::debug
