// Boolean processor: operations on CY and on bit addresses (RAM 0x20-0x2F and the SFRs at
// addresses divisible by 8). Tests of a bit read port pins; CLR, SETB, CPL and MOV bit,C
// rewrite the whole byte from the latch.
#include "sim/cpu/core.h"

namespace sim {

// 0xC3 CLR C
void CpuCore::clr_c(Cpu51 &c, uint8_t) { setCarry(c, false); }
// 0xC2 CLR bit
void CpuCore::clr_bit(Cpu51 &c, uint8_t) { bitWrite(c, fetch(c), false); }
// 0xD3 SETB C
void CpuCore::setb_c(Cpu51 &c, uint8_t) { setCarry(c, true); }
// 0xD2 SETB bit
void CpuCore::setb_bit(Cpu51 &c, uint8_t) { bitWrite(c, fetch(c), true); }
// 0xB3 CPL C
void CpuCore::cpl_c(Cpu51 &c, uint8_t) { setCarry(c, !carry(c)); }
// 0xB2 CPL bit (read-modify-write: the latch)
void CpuCore::cpl_bit(Cpu51 &c, uint8_t)
{
    uint8_t bit = fetch(c);
    bool latched = directReadLatch(c, bitByte(bit)) >> (bit & 7) & 1;
    bitWrite(c, bit, !latched);
}
// 0x82 ANL C,bit
void CpuCore::anl_c_bit(Cpu51 &c, uint8_t)
{
    bool v = bitRead(c, fetch(c));
    setCarry(c, carry(c) && v);
}
// 0xB0 ANL C,/bit
void CpuCore::anl_c_nbit(Cpu51 &c, uint8_t)
{
    bool v = bitRead(c, fetch(c));
    setCarry(c, carry(c) && !v);
}
// 0x72 ORL C,bit
void CpuCore::orl_c_bit(Cpu51 &c, uint8_t)
{
    bool v = bitRead(c, fetch(c));
    setCarry(c, carry(c) || v);
}
// 0xA0 ORL C,/bit
void CpuCore::orl_c_nbit(Cpu51 &c, uint8_t)
{
    bool v = bitRead(c, fetch(c));
    setCarry(c, carry(c) || !v);
}
// 0xA2 MOV C,bit
void CpuCore::mov_c_bit(Cpu51 &c, uint8_t) { setCarry(c, bitRead(c, fetch(c))); }
// 0x92 MOV bit,C
void CpuCore::mov_bit_c(Cpu51 &c, uint8_t) { bitWrite(c, fetch(c), carry(c)); }

} // namespace sim
