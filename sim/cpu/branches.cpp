// Jumps, calls, returns and the conditional branches. Relative offsets count from the
// address after the instruction.
#include "sim/cpu/core.h"

namespace sim {

namespace {

void branchIf(Cpu51 &c, bool condition)
{
    uint8_t rel = CpuCore::fetch(c);
    if (condition)
        CpuCore::jumpRelative(c, rel);
}

// CJNE: CY set when the first operand is less than the second (unsigned); jump when they differ.
void compareAndJump(Cpu51 &c, uint8_t left, uint8_t right)
{
    uint8_t rel = CpuCore::fetch(c);
    CpuCore::setCarry(c, left < right);
    if (left != right)
        CpuCore::jumpRelative(c, rel);
}

// AJMP/ACALL: the 2 KB page of the next instruction, bits 10-8 from the opcode's top bits.
uint16_t absolute11(Cpu51 &c, uint8_t op)
{
    uint8_t low = CpuCore::fetch(c);
    return static_cast<uint16_t>((CpuCore::pc(c) & 0xF800) | (op & 0xE0) << 3 | low);
}

} // namespace

// 0x00 NOP
void CpuCore::nop(Cpu51 &, uint8_t) {}
// 0xA5 (reserved: the one undefined opcode). Executes as a one-byte, one-cycle no-op.
void CpuCore::reserved(Cpu51 &, uint8_t) {}

// aaa00001 AJMP addr11
void CpuCore::ajmp_addr11(Cpu51 &c, uint8_t op) { pc(c) = absolute11(c, op); }
// 0x02 LJMP addr16
void CpuCore::ljmp_addr16(Cpu51 &c, uint8_t) { pc(c) = fetch16(c); }
// 0x80 SJMP rel
void CpuCore::sjmp_rel(Cpu51 &c, uint8_t) { jumpRelative(c, fetch(c)); }
// 0x73 JMP @A+DPTR
void CpuCore::jmp_a_dptr(Cpu51 &c, uint8_t) { pc(c) = static_cast<uint16_t>(a(c) + dptr(c)); }

// aaa10001 ACALL addr11: pushes the return address low byte first.
void CpuCore::acall_addr11(Cpu51 &c, uint8_t op)
{
    uint16_t target = absolute11(c, op);
    pushPc(c);
    pc(c) = target;
}
// 0x12 LCALL addr16
void CpuCore::lcall_addr16(Cpu51 &c, uint8_t)
{
    uint16_t target = fetch16(c);
    pushPc(c);
    pc(c) = target;
}
// 0x22 RET
void CpuCore::ret(Cpu51 &c, uint8_t)
{
    uint8_t high = pop(c);
    pc(c) = static_cast<uint16_t>(high << 8 | pop(c));
}
// 0x32 RETI: also ends the interrupt level being serviced; one more instruction runs
// before another interrupt is taken.
void CpuCore::reti(Cpu51 &c, uint8_t op)
{
    ret(c, op);
    leaveInterruptLevel(c);
    blockInterruptOneInstruction(c);
}

// 0x40 JC rel
void CpuCore::jc_rel(Cpu51 &c, uint8_t) { branchIf(c, carry(c)); }
// 0x50 JNC rel
void CpuCore::jnc_rel(Cpu51 &c, uint8_t) { branchIf(c, !carry(c)); }
// 0x20 JB bit,rel
void CpuCore::jb_bit_rel(Cpu51 &c, uint8_t) { branchIf(c, bitRead(c, fetch(c))); }
// 0x30 JNB bit,rel
void CpuCore::jnb_bit_rel(Cpu51 &c, uint8_t) { branchIf(c, !bitRead(c, fetch(c))); }
// 0x10 JBC bit,rel: read-modify-write; tests and clears the latched bit.
void CpuCore::jbc_bit_rel(Cpu51 &c, uint8_t)
{
    uint8_t bit = fetch(c);
    bool set = directReadLatch(c, bitByte(bit)) >> (bit & 7) & 1;
    if (set)
        bitWrite(c, bit, false);
    branchIf(c, set);
}
// 0x60 JZ rel
void CpuCore::jz_rel(Cpu51 &c, uint8_t) { branchIf(c, a(c) == 0); }
// 0x70 JNZ rel
void CpuCore::jnz_rel(Cpu51 &c, uint8_t) { branchIf(c, a(c) != 0); }

// 0xB4 CJNE A,#data,rel
void CpuCore::cjne_a_imm_rel(Cpu51 &c, uint8_t) { compareAndJump(c, a(c), fetch(c)); }
// 0xB5 CJNE A,direct,rel
void CpuCore::cjne_a_dir_rel(Cpu51 &c, uint8_t) { compareAndJump(c, a(c), directRead(c, fetch(c))); }
// 0xB6-0xB7 CJNE @Ri,#data,rel
void CpuCore::cjne_ri_imm_rel(Cpu51 &c, uint8_t op)
{
    uint8_t left = indirect(c, ri(c, op));
    compareAndJump(c, left, fetch(c));
}
// 0xB8-0xBF CJNE Rn,#data,rel
void CpuCore::cjne_rn_imm_rel(Cpu51 &c, uint8_t op)
{
    uint8_t left = reg(c, op);
    compareAndJump(c, left, fetch(c));
}

// 0xD8-0xDF DJNZ Rn,rel
void CpuCore::djnz_rn_rel(Cpu51 &c, uint8_t op) { branchIf(c, --reg(c, op) != 0); }
// 0xD5 DJNZ direct,rel (read-modify-write)
void CpuCore::djnz_dir_rel(Cpu51 &c, uint8_t)
{
    uint8_t address = fetch(c);
    uint8_t v = static_cast<uint8_t>(directReadLatch(c, address) - 1);
    directWrite(c, address, v);
    branchIf(c, v != 0);
}

} // namespace sim
