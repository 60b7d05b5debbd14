#include "harness/memory_location.h"

#include "tether51/host.h"

namespace t51::host {

uint8_t memoryClassOf(Space space) {
    switch (space) {
    case Space::Code: return T51_CLASS_CODE;
    case Space::External: return T51_CLASS_EXTERNAL_DATA;
    case Space::Direct: return T51_CLASS_DIRECT_DATA;
    case Space::Indirect: return T51_CLASS_INDIRECT_DATA;
    }
    return T51_CLASS_CODE;
}

Space spaceOf(uint8_t memoryClass) {
    switch (memoryClass) {
    case T51_CLASS_EXTERNAL_DATA: return Space::External;
    case T51_CLASS_DIRECT_DATA: return Space::Direct;
    case T51_CLASS_INDIRECT_DATA: return Space::Indirect;
    default: return Space::Code;
    }
}

uint32_t spaceSize(uint8_t memoryClass) { return program::mcs51::spaceSize(spaceOf(memoryClass)); }

bool parseLocation(const std::string &text, uint8_t defaultClass, const program::SymbolTable *labels,
                   MemoryLocation &location, std::string &error) {
    program::mcs51::Location parsed;
    if (!program::mcs51::parseLocation(text, spaceOf(defaultClass), labels, parsed, error)) return false;
    location = {memoryClassOf(parsed.space), parsed.offset};
    return true;
}

std::string formatLocation(uint32_t hostAddress) {
    return program::mcs51::formatLocation({spaceOf(static_cast<uint8_t>(hostAddress >> 24)), hostAddress & 0xFFFFFFu});
}

} // namespace t51::host
