/*
 * Maps the monitor's space codes and addresses onto the accessors of the CPU. A request first goes
 * through checkRange, then through readByte or writeByte once per byte, since those two do no
 * checking themselves. registerBlock gathers its snapshot separately, straight from the CPU.
 */
#include "sim/monitor/memory_spaces.h"

namespace sim {

namespace sfr {
constexpr uint8_t kPcon = 0x87, kTcon = 0x88, kTmod = 0x89, kIe = 0xA8, kIp = 0xB8, kDpl = 0x82, kDph = 0x83;
} // namespace sfr

// Space values are cast from a request byte, so one outside the enum can arrive here; it falls
// through the switch to 0.
uint32_t spaceSize(Space space) {
    switch (space) {
    case Space::Control: return 2;
    case Space::IndirectRam:
    case Space::DirectRam: return 256;
    case Space::ExternalRam:
    case Space::Code: return 65536;
    }
    return 0;
}

Status checkRange(Space space, uint16_t address, unsigned length) {
    const uint32_t size = spaceSize(space);
    if (size == 0) return Status::BadSpace;
    // Added in 32 bits so that the end cannot wrap: in code space 0xFFF0 + 0x10 is 65536 and fits,
    // one byte more does not.
    if (static_cast<uint32_t>(address) + length > size) return Status::OutOfRange;
    return Status::Ok;
}

uint8_t readByte(const Cpu51 &cpu, Space space, uint16_t address) {
    switch (space) {
    case Space::Control: return static_cast<uint8_t>(address == 0 ? cpu.pc() >> 8 : cpu.pc());
    case Space::IndirectRam: return cpu.indirect(static_cast<uint8_t>(address));
    case Space::DirectRam: return cpu.direct(static_cast<uint8_t>(address));
    case Space::ExternalRam: return cpu.external(address);
    case Space::Code: return cpu.code(address);
    }
    return 0;
}

void writeByte(Cpu51 &cpu, Space space, uint16_t address, uint8_t value) {
    switch (space) {
    case Space::Control:
        // Each write replaces one half of the program counter and keeps the other: from 0x1234,
        // 0xAB at address 0 gives 0xAB34, then 0xCD at address 1 gives 0xABCD.
        cpu.setPc(static_cast<uint16_t>(address == 0 ? (value << 8 | (cpu.pc() & 0xFF)) : ((cpu.pc() & 0xFF00) | value)));
        return;
    case Space::IndirectRam: cpu.setIndirect(static_cast<uint8_t>(address), value); return;
    case Space::DirectRam: cpu.setDirect(static_cast<uint8_t>(address), value); return;
    case Space::ExternalRam: cpu.setExternal(address, value); return;
    case Space::Code: cpu.setCode(address, value); return;
    }
}

std::array<uint8_t, reply::kRegisterBlockLength> registerBlock(const Cpu51 &cpu) {
    using namespace regblock;
    std::array<uint8_t, reply::kRegisterBlockLength> block{};
    block[kAcc] = cpu.acc();
    block[kB] = cpu.b();
    // R0 to R7 fill indexes 2 to 9, just below kDph at 10.
    for (unsigned r = 0; r < 8; ++r) block[kR0 + r] = cpu.reg(r);
    block[kDph] = cpu.direct(sfr::kDph);
    block[kDpl] = cpu.direct(sfr::kDpl);
    block[kPcHigh] = static_cast<uint8_t>(cpu.pc() >> 8);
    block[kPcLow] = static_cast<uint8_t>(cpu.pc());
    block[kPsw] = cpu.psw();
    block[kIe] = cpu.direct(sfr::kIe);
    block[kIp] = cpu.direct(sfr::kIp);
    block[kTcon] = cpu.direct(sfr::kTcon);
    block[kTmod] = cpu.direct(sfr::kTmod);
    block[kSp] = cpu.sp();
    block[kPcon] = cpu.direct(sfr::kPcon);
    return block;
}

} // namespace sim
