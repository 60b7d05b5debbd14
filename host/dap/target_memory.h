// The program's variables in target memory, for the expression engine: each space of the
// debug information mapped to a class of the driver's memory access.
#pragma once

#include "dap/session.h"
#include "program/debug_info/expression.h"

namespace t51::dap {

class TargetMemory : public program::debug::TargetAccess {
public:
    explicit TargetMemory(TargetSession &session) : session_(session) {}

    bool read(program::debug::Space space, uint32_t address, uint8_t *bytes, uint32_t count,
              std::string &error) override;
    bool write(program::debug::Space space, uint32_t address, const uint8_t *bytes, uint32_t count,
               std::string &error) override;
    bool readRegister(const std::string &name, uint8_t &value, std::string &error) override;
    bool writeRegister(const std::string &name, uint8_t value, std::string &error) override;
    bool framePointer(uint8_t &value, std::string &error) override;

private:
    bool place(program::debug::Space space, uint32_t &address, uint32_t count, uint8_t &memoryClass,
               std::string &error);
    bool registerAddress(const std::string &name, uint32_t &address, std::string &error);

    TargetSession &session_;
};

} // namespace t51::dap
