// A program's C variables in target memory, for the expression evaluator: each space of
// the debug information mapped to a class of the driver's memory access, r0 to r7 where
// the bank bits of PSW put them, and the frame pointer of reentrant functions in _bp.
#pragma once

#include <cstdint>
#include <string>

#include "program/debug_info/expression.h"
#include "program/map_file.h"

namespace t51::host {

// Bytes in one memory class (T51_CLASS_*) of the driver; false with `error` saying why.
class ClassMemory {
public:
    virtual ~ClassMemory() = default;
    virtual bool readMemory(uint8_t memoryClass, uint32_t offset, uint8_t *bytes, uint32_t count,
                            std::string &error) = 0;
    virtual bool writeMemory(uint8_t memoryClass, uint32_t offset, const uint8_t *bytes, uint32_t count,
                             std::string &error) = 0;
};

class VariableMemory : public program::debug::TargetAccess {
public:
    // `labels`: the program's map, where _bp is found.
    VariableMemory(ClassMemory &memory, const program::SymbolTable &labels) : memory_(memory), labels_(labels) {}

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

    ClassMemory &memory_;
    const program::SymbolTable &labels_;
};

} // namespace t51::host
