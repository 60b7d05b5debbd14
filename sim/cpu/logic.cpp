// ANL, ORL, XRL on bytes, and the accumulator-only operations (CLR, CPL, rotates, SWAP).
#include "sim/cpu/core.h"

namespace sim {

namespace {

enum class Logic { And, Or, Xor };

template <Logic L> uint8_t combine(uint8_t x, uint8_t y)
{
    if constexpr (L == Logic::And)
        return x & y;
    else if constexpr (L == Logic::Or)
        return x | y;
    else
        return x ^ y;
}

template <Logic L> void toA(Cpu51 &c, uint8_t operand) { CpuCore::setA(c, combine<L>(CpuCore::a(c), operand)); }

// The direct destination forms are read-modify-write: a port's latch is read, not its pins.
template <Logic L> void toDirect(Cpu51 &c, uint8_t address, uint8_t operand)
{
    CpuCore::directWrite(c, address, combine<L>(CpuCore::directReadLatch(c, address), operand));
}

} // namespace

// 0x58-0x5F ANL A,Rn
void CpuCore::anl_a_rn(Cpu51 &c, uint8_t op) { toA<Logic::And>(c, reg(c, op)); }
// 0x55 ANL A,direct
void CpuCore::anl_a_dir(Cpu51 &c, uint8_t) { toA<Logic::And>(c, directRead(c, fetch(c))); }
// 0x56-0x57 ANL A,@Ri
void CpuCore::anl_a_ri(Cpu51 &c, uint8_t op) { toA<Logic::And>(c, indirect(c, ri(c, op))); }
// 0x54 ANL A,#data
void CpuCore::anl_a_imm(Cpu51 &c, uint8_t) { toA<Logic::And>(c, fetch(c)); }
// 0x52 ANL direct,A
void CpuCore::anl_dir_a(Cpu51 &c, uint8_t) { toDirect<Logic::And>(c, fetch(c), a(c)); }
// 0x53 ANL direct,#data
void CpuCore::anl_dir_imm(Cpu51 &c, uint8_t)
{
    uint8_t address = fetch(c);
    toDirect<Logic::And>(c, address, fetch(c));
}

// 0x48-0x4F ORL A,Rn
void CpuCore::orl_a_rn(Cpu51 &c, uint8_t op) { toA<Logic::Or>(c, reg(c, op)); }
// 0x45 ORL A,direct
void CpuCore::orl_a_dir(Cpu51 &c, uint8_t) { toA<Logic::Or>(c, directRead(c, fetch(c))); }
// 0x46-0x47 ORL A,@Ri
void CpuCore::orl_a_ri(Cpu51 &c, uint8_t op) { toA<Logic::Or>(c, indirect(c, ri(c, op))); }
// 0x44 ORL A,#data
void CpuCore::orl_a_imm(Cpu51 &c, uint8_t) { toA<Logic::Or>(c, fetch(c)); }
// 0x42 ORL direct,A
void CpuCore::orl_dir_a(Cpu51 &c, uint8_t) { toDirect<Logic::Or>(c, fetch(c), a(c)); }
// 0x43 ORL direct,#data
void CpuCore::orl_dir_imm(Cpu51 &c, uint8_t)
{
    uint8_t address = fetch(c);
    toDirect<Logic::Or>(c, address, fetch(c));
}

// 0x68-0x6F XRL A,Rn
void CpuCore::xrl_a_rn(Cpu51 &c, uint8_t op) { toA<Logic::Xor>(c, reg(c, op)); }
// 0x65 XRL A,direct
void CpuCore::xrl_a_dir(Cpu51 &c, uint8_t) { toA<Logic::Xor>(c, directRead(c, fetch(c))); }
// 0x66-0x67 XRL A,@Ri
void CpuCore::xrl_a_ri(Cpu51 &c, uint8_t op) { toA<Logic::Xor>(c, indirect(c, ri(c, op))); }
// 0x64 XRL A,#data
void CpuCore::xrl_a_imm(Cpu51 &c, uint8_t) { toA<Logic::Xor>(c, fetch(c)); }
// 0x62 XRL direct,A
void CpuCore::xrl_dir_a(Cpu51 &c, uint8_t) { toDirect<Logic::Xor>(c, fetch(c), a(c)); }
// 0x63 XRL direct,#data
void CpuCore::xrl_dir_imm(Cpu51 &c, uint8_t)
{
    uint8_t address = fetch(c);
    toDirect<Logic::Xor>(c, address, fetch(c));
}

// 0xE4 CLR A
void CpuCore::clr_a(Cpu51 &c, uint8_t) { setA(c, 0); }
// 0xF4 CPL A
void CpuCore::cpl_a(Cpu51 &c, uint8_t) { setA(c, static_cast<uint8_t>(~a(c))); }
// 0x23 RL A
void CpuCore::rl_a(Cpu51 &c, uint8_t)
{
    uint8_t v = a(c);
    setA(c, static_cast<uint8_t>(v << 1 | v >> 7));
}
// 0x33 RLC A: bit 7 goes to CY, CY to bit 0.
void CpuCore::rlc_a(Cpu51 &c, uint8_t)
{
    uint8_t v = a(c);
    bool oldCarry = carry(c);
    setCarry(c, v & 0x80);
    setA(c, static_cast<uint8_t>(v << 1 | (oldCarry ? 1 : 0)));
}
// 0x03 RR A
void CpuCore::rr_a(Cpu51 &c, uint8_t)
{
    uint8_t v = a(c);
    setA(c, static_cast<uint8_t>(v >> 1 | v << 7));
}
// 0x13 RRC A: bit 0 goes to CY, CY to bit 7.
void CpuCore::rrc_a(Cpu51 &c, uint8_t)
{
    uint8_t v = a(c);
    bool oldCarry = carry(c);
    setCarry(c, v & 0x01);
    setA(c, static_cast<uint8_t>(v >> 1 | (oldCarry ? 0x80 : 0)));
}
// 0xC4 SWAP A
void CpuCore::swap_a(Cpu51 &c, uint8_t)
{
    uint8_t v = a(c);
    setA(c, static_cast<uint8_t>(v << 4 | v >> 4));
}

} // namespace sim
