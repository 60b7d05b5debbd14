// MOV in all its forms, MOVC, MOVX, PUSH, POP, XCH and XCHD.
#include "sim/cpu/core.h"

namespace sim {

namespace {

// MOVX @Ri puts P2's latch on the high address byte.
uint16_t pagedAddress(Cpu51 &c, uint8_t op)
{
    return static_cast<uint16_t>(CpuCore::s(c, sfr::P2) << 8 | CpuCore::ri(c, op));
}

} // namespace

// 0xE8-0xEF MOV A,Rn
void CpuCore::mov_a_rn(Cpu51 &c, uint8_t op) { setA(c, reg(c, op)); }
// 0xE5 MOV A,direct
void CpuCore::mov_a_dir(Cpu51 &c, uint8_t) { setA(c, directRead(c, fetch(c))); }
// 0xE6-0xE7 MOV A,@Ri
void CpuCore::mov_a_ri(Cpu51 &c, uint8_t op) { setA(c, indirect(c, ri(c, op))); }
// 0x74 MOV A,#data
void CpuCore::mov_a_imm(Cpu51 &c, uint8_t) { setA(c, fetch(c)); }

// 0xF8-0xFF MOV Rn,A
void CpuCore::mov_rn_a(Cpu51 &c, uint8_t op) { reg(c, op) = a(c); }
// 0xA8-0xAF MOV Rn,direct
void CpuCore::mov_rn_dir(Cpu51 &c, uint8_t op)
{
    uint8_t v = directRead(c, fetch(c));
    reg(c, op) = v;
}
// 0x78-0x7F MOV Rn,#data
void CpuCore::mov_rn_imm(Cpu51 &c, uint8_t op)
{
    uint8_t v = fetch(c);
    reg(c, op) = v;
}

// 0xF5 MOV direct,A
void CpuCore::mov_dir_a(Cpu51 &c, uint8_t) { directWrite(c, fetch(c), a(c)); }
// 0x88-0x8F MOV direct,Rn
void CpuCore::mov_dir_rn(Cpu51 &c, uint8_t op) { directWrite(c, fetch(c), reg(c, op)); }
// 0x85 MOV direct,direct: encoded source first, then destination.
void CpuCore::mov_dir_dir(Cpu51 &c, uint8_t)
{
    uint8_t v = directRead(c, fetch(c));
    directWrite(c, fetch(c), v);
}
// 0x86-0x87 MOV direct,@Ri
void CpuCore::mov_dir_ri(Cpu51 &c, uint8_t op) { directWrite(c, fetch(c), indirect(c, ri(c, op))); }
// 0x75 MOV direct,#data
void CpuCore::mov_dir_imm(Cpu51 &c, uint8_t)
{
    uint8_t address = fetch(c);
    directWrite(c, address, fetch(c));
}

// 0xF6-0xF7 MOV @Ri,A
void CpuCore::mov_ri_a(Cpu51 &c, uint8_t op) { indirect(c, ri(c, op)) = a(c); }
// 0xA6-0xA7 MOV @Ri,direct
void CpuCore::mov_ri_dir(Cpu51 &c, uint8_t op)
{
    uint8_t v = directRead(c, fetch(c));
    indirect(c, ri(c, op)) = v;
}
// 0x76-0x77 MOV @Ri,#data
void CpuCore::mov_ri_imm(Cpu51 &c, uint8_t op)
{
    uint8_t v = fetch(c);
    indirect(c, ri(c, op)) = v;
}

// 0x90 MOV DPTR,#data16
void CpuCore::mov_dptr_imm(Cpu51 &c, uint8_t) { setDptr(c, fetch16(c)); }

// 0x93 MOVC A,@A+DPTR
void CpuCore::movc_a_a_dptr(Cpu51 &c, uint8_t) { setA(c, codeRead(c, static_cast<uint16_t>(a(c) + dptr(c)))); }
// 0x83 MOVC A,@A+PC (PC of the next instruction)
void CpuCore::movc_a_a_pc(Cpu51 &c, uint8_t) { setA(c, codeRead(c, static_cast<uint16_t>(a(c) + pc(c)))); }

// 0xE2-0xE3 MOVX A,@Ri
void CpuCore::movx_a_ri(Cpu51 &c, uint8_t op) { setA(c, xramRead(c, pagedAddress(c, op))); }
// 0xE0 MOVX A,@DPTR
void CpuCore::movx_a_dptr(Cpu51 &c, uint8_t) { setA(c, xramRead(c, dptr(c))); }
// 0xF2-0xF3 MOVX @Ri,A
void CpuCore::movx_ri_a(Cpu51 &c, uint8_t op) { xramWrite(c, pagedAddress(c, op), a(c)); }
// 0xF0 MOVX @DPTR,A
void CpuCore::movx_dptr_a(Cpu51 &c, uint8_t) { xramWrite(c, dptr(c), a(c)); }

// 0xC0 PUSH direct: the operand is read before SP moves (PUSH SP pushes the old SP).
void CpuCore::push_dir(Cpu51 &c, uint8_t)
{
    uint8_t v = directRead(c, fetch(c));
    push(c, v);
}
// 0xD0 POP direct: SP moves before the write (POP SP leaves the popped value in SP).
void CpuCore::pop_dir(Cpu51 &c, uint8_t)
{
    uint8_t address = fetch(c);
    uint8_t v = pop(c);
    directWrite(c, address, v);
}

// 0xC8-0xCF XCH A,Rn
void CpuCore::xch_a_rn(Cpu51 &c, uint8_t op)
{
    uint8_t &r = reg(c, op);
    uint8_t v = r;
    r = a(c);
    setA(c, v);
}
// 0xC5 XCH A,direct
void CpuCore::xch_a_dir(Cpu51 &c, uint8_t)
{
    uint8_t address = fetch(c);
    uint8_t v = directRead(c, address);
    directWrite(c, address, a(c));
    setA(c, v);
}
// 0xC6-0xC7 XCH A,@Ri
void CpuCore::xch_a_ri(Cpu51 &c, uint8_t op)
{
    uint8_t &m = indirect(c, ri(c, op));
    uint8_t v = m;
    m = a(c);
    setA(c, v);
}
// 0xD6-0xD7 XCHD A,@Ri: swaps the low nibbles only.
void CpuCore::xchd_a_ri(Cpu51 &c, uint8_t op)
{
    uint8_t &m = indirect(c, ri(c, op));
    uint8_t acc = a(c);
    uint8_t v = m;
    m = static_cast<uint8_t>((v & 0xF0) | (acc & 0x0F));
    setA(c, static_cast<uint8_t>((acc & 0xF0) | (v & 0x0F)));
}

} // namespace sim
