// ADD, ADDC, SUBB, INC, DEC, MUL, DIV and DA, with the flags as the 8051 sets them.
#include "sim/cpu/core.h"

namespace sim {

namespace {

// A + operand + carry-in: CY is the carry out of bit 7, AC out of bit 3, OV the carry out
// of bit 6 differing from the carry out of bit 7 (signed overflow).
void addToA(Cpu51 &c, uint8_t operand, unsigned carryIn)
{
    unsigned a = CpuCore::a(c);
    unsigned sum = a + operand + carryIn;
    unsigned halfSum = (a & 0x0F) + (operand & 0x0F) + carryIn;
    unsigned low7Sum = (a & 0x7F) + (operand & 0x7F) + carryIn;
    bool carry7 = sum > 0xFF;
    bool carry6 = low7Sum > 0x7F;
    uint8_t &psw = CpuCore::psw(c);
    psw = static_cast<uint8_t>((psw & ~(flag::CY | flag::AC | flag::OV)) | (carry7 ? flag::CY : 0) |
                               (halfSum > 0x0F ? flag::AC : 0) | (carry6 != carry7 ? flag::OV : 0));
    CpuCore::setA(c, static_cast<uint8_t>(sum));
}

// A - operand - CY: CY is set when bit 7 needs a borrow, AC when bit 3 does, OV when the
// borrow out of bit 6 differs from the borrow out of bit 7 (signed overflow).
void subtractFromA(Cpu51 &c, uint8_t operand)
{
    unsigned a = CpuCore::a(c);
    unsigned borrowIn = CpuCore::carry(c) ? 1 : 0;
    bool borrow7 = a < operand + borrowIn;
    bool borrow3 = (a & 0x0F) < (operand & 0x0F) + borrowIn;
    bool borrow6 = (a & 0x7F) < (operand & 0x7F) + borrowIn;
    uint8_t &psw = CpuCore::psw(c);
    psw = static_cast<uint8_t>((psw & ~(flag::CY | flag::AC | flag::OV)) | (borrow7 ? flag::CY : 0) |
                               (borrow3 ? flag::AC : 0) | (borrow6 != borrow7 ? flag::OV : 0));
    CpuCore::setA(c, static_cast<uint8_t>(a - operand - borrowIn));
}

unsigned carryIn(const Cpu51 &c) { return CpuCore::carry(c) ? 1 : 0; }

} // namespace

// 0x28-0x2F ADD A,Rn
void CpuCore::add_a_rn(Cpu51 &c, uint8_t op) { addToA(c, reg(c, op), 0); }
// 0x25 ADD A,direct
void CpuCore::add_a_dir(Cpu51 &c, uint8_t) { addToA(c, directRead(c, fetch(c)), 0); }
// 0x26-0x27 ADD A,@Ri
void CpuCore::add_a_ri(Cpu51 &c, uint8_t op) { addToA(c, indirect(c, ri(c, op)), 0); }
// 0x24 ADD A,#data
void CpuCore::add_a_imm(Cpu51 &c, uint8_t) { addToA(c, fetch(c), 0); }

// 0x38-0x3F ADDC A,Rn
void CpuCore::addc_a_rn(Cpu51 &c, uint8_t op) { addToA(c, reg(c, op), carryIn(c)); }
// 0x35 ADDC A,direct
void CpuCore::addc_a_dir(Cpu51 &c, uint8_t) { addToA(c, directRead(c, fetch(c)), carryIn(c)); }
// 0x36-0x37 ADDC A,@Ri
void CpuCore::addc_a_ri(Cpu51 &c, uint8_t op) { addToA(c, indirect(c, ri(c, op)), carryIn(c)); }
// 0x34 ADDC A,#data
void CpuCore::addc_a_imm(Cpu51 &c, uint8_t) { addToA(c, fetch(c), carryIn(c)); }

// 0x98-0x9F SUBB A,Rn
void CpuCore::subb_a_rn(Cpu51 &c, uint8_t op) { subtractFromA(c, reg(c, op)); }
// 0x95 SUBB A,direct
void CpuCore::subb_a_dir(Cpu51 &c, uint8_t) { subtractFromA(c, directRead(c, fetch(c))); }
// 0x96-0x97 SUBB A,@Ri
void CpuCore::subb_a_ri(Cpu51 &c, uint8_t op) { subtractFromA(c, indirect(c, ri(c, op))); }
// 0x94 SUBB A,#data
void CpuCore::subb_a_imm(Cpu51 &c, uint8_t) { subtractFromA(c, fetch(c)); }

// 0x04 INC A
void CpuCore::inc_a(Cpu51 &c, uint8_t) { setA(c, static_cast<uint8_t>(a(c) + 1)); }
// 0x08-0x0F INC Rn
void CpuCore::inc_rn(Cpu51 &c, uint8_t op) { ++reg(c, op); }
// 0x05 INC direct (read-modify-write: a port's latch)
void CpuCore::inc_dir(Cpu51 &c, uint8_t)
{
    uint8_t address = fetch(c);
    directWrite(c, address, static_cast<uint8_t>(directReadLatch(c, address) + 1));
}
// 0x06-0x07 INC @Ri
void CpuCore::inc_ri(Cpu51 &c, uint8_t op) { ++indirect(c, ri(c, op)); }
// 0xA3 INC DPTR
void CpuCore::inc_dptr(Cpu51 &c, uint8_t) { setDptr(c, static_cast<uint16_t>(dptr(c) + 1)); }

// 0x14 DEC A
void CpuCore::dec_a(Cpu51 &c, uint8_t) { setA(c, static_cast<uint8_t>(a(c) - 1)); }
// 0x18-0x1F DEC Rn
void CpuCore::dec_rn(Cpu51 &c, uint8_t op) { --reg(c, op); }
// 0x15 DEC direct (read-modify-write)
void CpuCore::dec_dir(Cpu51 &c, uint8_t)
{
    uint8_t address = fetch(c);
    directWrite(c, address, static_cast<uint8_t>(directReadLatch(c, address) - 1));
}
// 0x16-0x17 DEC @Ri
void CpuCore::dec_ri(Cpu51 &c, uint8_t op) { --indirect(c, ri(c, op)); }

// 0xA4 MUL AB: B:A = A * B; CY cleared, OV set when the product does not fit in A.
void CpuCore::mul_ab(Cpu51 &c, uint8_t)
{
    unsigned product = unsigned{a(c)} * s(c, sfr::B);
    s(c, sfr::B) = static_cast<uint8_t>(product >> 8);
    uint8_t &p = psw(c);
    p = static_cast<uint8_t>((p & ~(flag::CY | flag::OV)) | (product > 0xFF ? flag::OV : 0));
    setA(c, static_cast<uint8_t>(product));
}

// 0x84 DIV AB: A = A / B, B = remainder; CY cleared; OV set on a divide by zero, which leaves
// A and B as they were (the chip leaves them undefined).
void CpuCore::div_ab(Cpu51 &c, uint8_t)
{
    uint8_t divisor = s(c, sfr::B);
    uint8_t &p = psw(c);
    p = static_cast<uint8_t>(p & ~(flag::CY | flag::OV));
    if (divisor == 0) {
        p |= flag::OV;
        return;
    }
    uint8_t dividend = a(c);
    s(c, sfr::B) = static_cast<uint8_t>(dividend % divisor);
    setA(c, static_cast<uint8_t>(dividend / divisor));
}

// 0xD4 DA A: decimal adjust after a BCD addition. CY is only ever set, never cleared;
// AC and OV are untouched.
void CpuCore::da_a(Cpu51 &c, uint8_t)
{
    unsigned value = a(c);
    if ((psw(c) & flag::AC) || (value & 0x0F) > 9)
        value += 0x06;
    if (carry(c) || (value & 0xF0) > 0x90 || value > 0xFF)
        value += 0x60;
    if (value > 0xFF)
        setCarry(c, true);
    setA(c, static_cast<uint8_t>(value));
}

} // namespace sim
