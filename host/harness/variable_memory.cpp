#include "harness/variable_memory.h"

#include "tether51/host.h"

namespace t51::host {

using program::debug::Space;

namespace {
constexpr uint32_t kPsw = 0xD0;
constexpr uint32_t kPort2 = 0xA0;
} // namespace

bool VariableMemory::place(Space space, uint32_t &address, uint32_t count, uint8_t &memoryClass,
                           std::string &error) {
    uint32_t size = 0x100;
    switch (space) {
    case Space::Code: memoryClass = T51_CLASS_CODE, size = 0x10000; break;
    case Space::Xdata: memoryClass = T51_CLASS_EXTERNAL_DATA, size = 0x10000; break;
    case Space::Pdata: {
        // A pdata address is the low byte; P2 gives the page.
        uint8_t page = 0;
        if (!memory_.readMemory(T51_CLASS_DIRECT_DATA, kPort2, &page, 1, error)) return false;
        memoryClass = T51_CLASS_EXTERNAL_DATA, size = 0x10000;
        address = static_cast<uint32_t>(page) << 8 | (address & 0xFF);
        break;
    }
    case Space::Idata: memoryClass = T51_CLASS_INDIRECT_DATA; break;
    case Space::Data:
    case Space::Sfr: memoryClass = T51_CLASS_DIRECT_DATA; break;
    default: error = std::string("no memory access for ") + program::debug::spaceName(space) + " space"; return false;
    }
    if (address + count > size) {
        error = "the value runs past the end of its memory";
        return false;
    }
    return true;
}

bool VariableMemory::read(Space space, uint32_t address, uint8_t *bytes, uint32_t count, std::string &error) {
    uint8_t memoryClass = 0;
    return place(space, address, count, memoryClass, error) &&
           memory_.readMemory(memoryClass, address, bytes, count, error);
}

bool VariableMemory::write(Space space, uint32_t address, const uint8_t *bytes, uint32_t count,
                           std::string &error) {
    uint8_t memoryClass = 0;
    return place(space, address, count, memoryClass, error) &&
           memory_.writeMemory(memoryClass, address, bytes, count, error);
}

// r0 to r7 of the bank PSW selects.
bool VariableMemory::registerAddress(const std::string &name, uint32_t &address, std::string &error) {
    if (name.size() != 2 || (name[0] != 'r' && name[0] != 'R') || name[1] < '0' || name[1] > '7') {
        error = "unknown register '" + name + "'";
        return false;
    }
    uint8_t psw = 0;
    if (!memory_.readMemory(T51_CLASS_DIRECT_DATA, kPsw, &psw, 1, error)) return false;
    address = (psw & 0x18u) + static_cast<uint32_t>(name[1] - '0');
    return true;
}

bool VariableMemory::readRegister(const std::string &name, uint8_t &value, std::string &error) {
    uint32_t address = 0;
    return registerAddress(name, address, error) &&
           memory_.readMemory(T51_CLASS_DIRECT_DATA, address, &value, 1, error);
}

bool VariableMemory::writeRegister(const std::string &name, uint8_t value, std::string &error) {
    uint32_t address = 0;
    return registerAddress(name, address, error) &&
           memory_.writeMemory(T51_CLASS_DIRECT_DATA, address, &value, 1, error);
}

// SDCC keeps the frame pointer of reentrant functions in _bp.
bool VariableMemory::framePointer(uint8_t &value, std::string &error) {
    const auto it = labels_.find("_bp");
    if (it == labels_.end()) {
        error = "the program has no frame pointer (_bp) in its map";
        return false;
    }
    return memory_.readMemory(T51_CLASS_DIRECT_DATA, it->second & 0xFF, &value, 1, error);
}

} // namespace t51::host
