// Address text for hosts: the 8051's spaces as the driver's memory classes, so that a
// location typed or shown as "X:0x0100" is the host address the exports take.
#pragma once

#include <cstdint>
#include <string>

#include "program/map_file.h"
#include "program/mcs51/location.h"

namespace t51::host {

using program::mcs51::Space;

// A place in target memory: a memory class and an offset within it.
struct MemoryLocation {
    uint8_t memoryClass = 0;
    uint32_t offset = 0;
    uint32_t hostAddress() const { return static_cast<uint32_t>(memoryClass) << 24 | offset; }
};

uint8_t memoryClassOf(Space space);
// Classes other than the four spaces read as code.
Space spaceOf(uint8_t memoryClass);
uint32_t spaceSize(uint8_t memoryClass);

// program::mcs51::parseLocation, in memory classes.
bool parseLocation(const std::string &text, uint8_t defaultClass, const program::SymbolTable *labels,
                   MemoryLocation &location, std::string &error);
// "C:0x0123" or "D:0x81" for a host address (class << 24 | offset).
std::string formatLocation(uint32_t hostAddress);

} // namespace t51::host
