// Inside the 8051 core: address-space accessors, flag helpers and the opcode handlers.
// Only the core's own sources include this header.
#pragma once

#include "sim/cpu/cpu51.h"

#include <array>
#include <cstdint>

namespace sim {

namespace sfr {
inline constexpr uint8_t P0 = 0x80, SP = 0x81, DPL = 0x82, DPH = 0x83, TCON = 0x88, TMOD = 0x89,
                         TL0 = 0x8A, TL1 = 0x8B, TH0 = 0x8C, TH1 = 0x8D, P1 = 0x90, SCON = 0x98, SBUF = 0x99, PCON = 0x87,
                         P2 = 0xA0, IE = 0xA8, P3 = 0xB0, IP = 0xB8, PSW = 0xD0, ACC = 0xE0,
                         B = 0xF0, T2CON = 0xC8, RCAP2L = 0xCA, RCAP2H = 0xCB, TL2 = 0xCC, TH2 = 0xCD;
}

// What clocks a direction of serial port 0.
enum class SerialClock : uint8_t { Oscillator, Timer1, Timer2 };

namespace flag {
inline constexpr uint8_t CY = 0x80, AC = 0x40, OV = 0x04, P = 0x01;
}

// Machine cycles of each opcode (classic 12-clock core), one entry per opcode.
extern const std::array<uint8_t, 256> kCycleTable;

struct CpuCore {
    using Handler = void (*)(Cpu51 &, uint8_t opcode);
    static const std::array<Handler, 256> kDispatch;

    // ---- Address spaces ----
    static uint8_t &s(Cpu51 &c, uint8_t address) { return c.sfr_[address & 0x7F]; }
    static uint8_t fetch(Cpu51 &c) { return c.code_[c.pc_++]; }
    static uint16_t fetch16(Cpu51 &c)
    {
        uint16_t high = fetch(c);
        return static_cast<uint16_t>(high << 8 | fetch(c));
    }
    static uint8_t codeRead(const Cpu51 &c, uint16_t address) { return c.code_[address]; }
    static MappedDevice *externalDeviceAt(const Cpu51 &c, uint16_t address)
    {
        for (unsigned i = 0; i < c.externalDeviceCount_; ++i)
            if (c.externalDevices_[i].address == address)
                return c.externalDevices_[i].device;
        return nullptr;
    }
    static bool devicePage(const Cpu51 &c, uint16_t address)
    {
        const unsigned page = address >> 8;
        return c.devicePages_[page >> 6] >> (page & 63) & 1;
    }
    static uint8_t xramRead(const Cpu51 &c, uint16_t address)
    {
        if (devicePage(c, address)) [[unlikely]]
            if (MappedDevice *device = externalDeviceAt(c, address))
                return device->read();
        if (address >= c.codeRamFrom_) [[unlikely]]
            return c.code_[address];
        return c.xram_[address];
    }
    static void xramWrite(Cpu51 &c, uint16_t address, uint8_t v)
    {
        if (devicePage(c, address)) [[unlikely]]
            if (MappedDevice *device = externalDeviceAt(c, address)) {
                device->write(v);
                return;
            }
        if (address >= c.codeRamFrom_) [[unlikely]]
            c.code_[address] = v;
        else
            c.xram_[address] = v;
    }
    static MappedDevice *sfrDevice(const Cpu51 &c) { return c.sfrDevice_; }
    // Above a 128-byte chip's RAM: a byte that reads 0xFF and forgets what is written.
    static uint8_t &indirect(Cpu51 &c, uint8_t address)
    {
        if (address & c.missingRam_) [[unlikely]] {
            c.noRam_ = 0xFF;
            return c.noRam_;
        }
        return c.iram_[address];
    }

    static uint8_t sfrRead(const Cpu51 &c, uint8_t address, SfrAccess access)
    {
        Cpu51::SfrRead handler = c.sfrRead_[address & 0x7F];
        return handler ? handler(c, address, access) : c.sfr_[address & 0x7F];
    }
    static void sfrWrite(Cpu51 &c, uint8_t address, uint8_t v)
    {
        Cpu51::SfrWrite handler = c.sfrWrite_[address & 0x7F];
        if (handler)
            handler(c, address, v);
        else
            c.sfr_[address & 0x7F] = v;
    }
    static uint8_t directRead(const Cpu51 &c, uint8_t address)
    {
        return address < 0x80 ? c.iram_[address] : sfrRead(c, address, SfrAccess::Read);
    }
    // Read-modify-write instructions read port latches, not pins.
    static uint8_t directReadLatch(const Cpu51 &c, uint8_t address)
    {
        return address < 0x80 ? c.iram_[address] : sfrRead(c, address, SfrAccess::ReadModifyWrite);
    }
    static void directWrite(Cpu51 &c, uint8_t address, uint8_t v)
    {
        if (address < 0x80)
            c.iram_[address] = v;
        else
            sfrWrite(c, address, v);
    }

    // Bit addresses 0x00-0x7F lie in RAM 0x20-0x2F; 0x80-0xFF in the SFRs whose address
    // is divisible by 8.
    static uint8_t bitByte(uint8_t bit) { return bit < 0x80 ? static_cast<uint8_t>(0x20 + (bit >> 3)) : bit & 0xF8; }
    static bool bitRead(const Cpu51 &c, uint8_t bit) { return directRead(c, bitByte(bit)) >> (bit & 7) & 1; }
    static void bitWrite(Cpu51 &c, uint8_t bit, bool v)
    {
        uint8_t address = bitByte(bit);
        uint8_t mask = static_cast<uint8_t>(1u << (bit & 7));
        uint8_t old = directReadLatch(c, address);
        directWrite(c, address, v ? old | mask : old & ~mask);
    }

    // ---- Registers and flags ----
    static uint8_t a(const Cpu51 &c) { return c.sfr_[sfr::ACC & 0x7F]; }
    // Every write of A goes through here so that P follows the accumulator.
    static void setA(Cpu51 &c, uint8_t v)
    {
        c.sfr_[sfr::ACC & 0x7F] = v;
        uint8_t &psw = c.sfr_[sfr::PSW & 0x7F];
        psw = static_cast<uint8_t>((psw & ~flag::P) | __builtin_parity(v));
    }
    static uint8_t &psw(Cpu51 &c) { return c.sfr_[sfr::PSW & 0x7F]; }
    static bool carry(const Cpu51 &c) { return c.sfr_[sfr::PSW & 0x7F] & flag::CY; }
    static void setCarry(Cpu51 &c, bool v)
    {
        uint8_t &p = psw(c);
        p = static_cast<uint8_t>(v ? p | flag::CY : p & ~flag::CY);
    }
    static uint8_t &reg(Cpu51 &c, uint8_t opcode) { return c.iram_[(psw(c) & 0x18) | (opcode & 7)]; }
    // @R0/@R1 selected by bit 0 of the opcode.
    static uint8_t ri(Cpu51 &c, uint8_t opcode) { return c.iram_[(psw(c) & 0x18) | (opcode & 1)]; }
    static uint16_t dptr(const Cpu51 &c) { return c.dptr(); }
    static void setDptr(Cpu51 &c, uint16_t v)
    {
        s(c, sfr::DPL) = static_cast<uint8_t>(v);
        s(c, sfr::DPH) = static_cast<uint8_t>(v >> 8);
    }
    static void push(Cpu51 &c, uint8_t v)
    {
        uint8_t &sp = s(c, sfr::SP);
        indirect(c, ++sp) = v;
    }
    static uint8_t pop(Cpu51 &c)
    {
        uint8_t &sp = s(c, sfr::SP);
        return indirect(c, sp--);
    }
    static void pushPc(Cpu51 &c)
    {
        push(c, static_cast<uint8_t>(c.pc_));
        push(c, static_cast<uint8_t>(c.pc_ >> 8));
    }
    static void jumpRelative(Cpu51 &c, uint8_t rel) { c.pc_ = static_cast<uint16_t>(c.pc_ + static_cast<int8_t>(rel)); }
    static uint16_t &pc(Cpu51 &c) { return c.pc_; }
    static void blockInterruptOneInstruction(Cpu51 &c) { c.interruptBlocked_ = true; }
    static void leaveInterruptLevel(Cpu51 &c);

    // ---- Timers and interrupts (timers_interrupts.cpp) ----
    // A cheap filter before the full priority logic: any flag whose interrupt is enabled.
    // (A flag alone is not enough: TF1 stays set while timer 1 makes a baud rate with its
    // interrupt off.) IE0 and IE1 sit one bit above EX0 and EX1, TF0 and TF1 four above
    // ET0 and ET1. TF2 and EXF2 count only on a chip with Timer 2 (ET2 is IE.5).
    static bool anyRequestFlag(const Cpu51 &c)
    {
        const unsigned t = c.sfr_[sfr::TCON & 0x7F], enable = c.sfr_[sfr::IE & 0x7F];
        const unsigned serial = (c.sfr_[sfr::SCON & 0x7F] & 0x03) ? 0x10u : 0u;
        const unsigned timer2 = (c.sfr_[sfr::T2CON & 0x7F] & c.timer2FlagMask_) ? 0x20u : 0u;
        return (((t >> 1) & 0x05) | ((t >> 4) & 0x0A) | serial | timer2) & enable;
    }
    // Counts the machine cycles and lets the timers run for them. Timers cost nothing while
    // both are stopped (timer 1 runs on its own while timer 0 is in mode 3).
    static unsigned spend(Cpu51 &c, unsigned machineCycles)
    {
        c.cycles_ += machineCycles;
        if ((c.sfr_[sfr::TCON & 0x7F] & 0x50) || (c.sfr_[sfr::TMOD & 0x7F] & 3) == 3)
            advanceTimers(c, machineCycles);
        if (c.timer2Active_) [[unlikely]]
            advanceTimer2(c, machineCycles);
        if (c.serialClocked_)
            feedSerial(c, machineCycles * 12, SerialClock::Oscillator);
        return machineCycles;
    }
    static bool enterDueInterrupt(Cpu51 &c);
    static void advanceTimers(Cpu51 &c, unsigned machineCycles);
    static void mirrorLevelInterrupts(Cpu51 &c);

    // ---- Timer 2 of the 8052 (timer2.cpp) ----
    static void advanceTimer2(Cpu51 &c, unsigned machineCycles);
    static void writeT2con(Cpu51 &c, uint8_t address, uint8_t value);

    // ---- Serial port 0 (serial_port.cpp) ----
    // Moves the port on by units of one clock: oscillator clocks in modes 0 and 2, timer 1 or
    // timer 2 overflows in modes 1 and 3 (the callers feed only a clock the port uses).
    static void feedSerial(Cpu51 &c, uint32_t units, SerialClock from)
    {
        if (units < c.serialCountdown_) {
            c.serialCountdown_ -= units;
            c.serialPending_ += units;
        } else {
            advanceSerial(c, units, from);
        }
    }
    static void timer1Overflowed(Cpu51 &c, unsigned overflows)
    {
        if (c.serialOnTimer1_)
            feedSerial(c, overflows, SerialClock::Timer1);
    }
    static void timer2Overflowed(Cpu51 &c, unsigned overflows)
    {
        if (c.serialOnTimer2_)
            feedSerial(c, overflows, SerialClock::Timer2);
    }
    static void advanceSerial(Cpu51 &c, uint32_t units, SerialClock from);
    static void settleSerial(Cpu51 &c);
    static void updateSerialClocking(Cpu51 &c);
    static void resetSerial(Cpu51 &c);
    static uint8_t readSbuf(const Cpu51 &c, uint8_t address, SfrAccess access);
    static void writeSbuf(Cpu51 &c, uint8_t address, uint8_t value);
    static void writeScon(Cpu51 &c, uint8_t address, uint8_t value);
    // P3 bits (2 = INT0, 3 = INT1) that the external interrupt lines hold low.
    static uint8_t externalInterruptPinsLow(const Cpu51 &c)
    {
        return static_cast<uint8_t>((c.intAsserted_[0] ? 0x04 : 0) | (c.intAsserted_[1] ? 0x08 : 0));
    }

    // ---- SFR set of the derivative (sfr_map.cpp) ----
    static void installSfrHandlers(Cpu51 &c);
    static void resetSfrs(Cpu51 &c);

    // ---- Opcode handlers: mnemonic_destination_source. ri = @Ri, rn = Rn, imm = #data,
    // dir = direct address, rel = relative offset. ----
    // arithmetic.cpp
    static void add_a_rn(Cpu51 &, uint8_t);
    static void add_a_dir(Cpu51 &, uint8_t);
    static void add_a_ri(Cpu51 &, uint8_t);
    static void add_a_imm(Cpu51 &, uint8_t);
    static void addc_a_rn(Cpu51 &, uint8_t);
    static void addc_a_dir(Cpu51 &, uint8_t);
    static void addc_a_ri(Cpu51 &, uint8_t);
    static void addc_a_imm(Cpu51 &, uint8_t);
    static void subb_a_rn(Cpu51 &, uint8_t);
    static void subb_a_dir(Cpu51 &, uint8_t);
    static void subb_a_ri(Cpu51 &, uint8_t);
    static void subb_a_imm(Cpu51 &, uint8_t);
    static void inc_a(Cpu51 &, uint8_t);
    static void inc_rn(Cpu51 &, uint8_t);
    static void inc_dir(Cpu51 &, uint8_t);
    static void inc_ri(Cpu51 &, uint8_t);
    static void inc_dptr(Cpu51 &, uint8_t);
    static void dec_a(Cpu51 &, uint8_t);
    static void dec_rn(Cpu51 &, uint8_t);
    static void dec_dir(Cpu51 &, uint8_t);
    static void dec_ri(Cpu51 &, uint8_t);
    static void mul_ab(Cpu51 &, uint8_t);
    static void div_ab(Cpu51 &, uint8_t);
    static void da_a(Cpu51 &, uint8_t);
    // logic.cpp
    static void anl_a_rn(Cpu51 &, uint8_t);
    static void anl_a_dir(Cpu51 &, uint8_t);
    static void anl_a_ri(Cpu51 &, uint8_t);
    static void anl_a_imm(Cpu51 &, uint8_t);
    static void anl_dir_a(Cpu51 &, uint8_t);
    static void anl_dir_imm(Cpu51 &, uint8_t);
    static void orl_a_rn(Cpu51 &, uint8_t);
    static void orl_a_dir(Cpu51 &, uint8_t);
    static void orl_a_ri(Cpu51 &, uint8_t);
    static void orl_a_imm(Cpu51 &, uint8_t);
    static void orl_dir_a(Cpu51 &, uint8_t);
    static void orl_dir_imm(Cpu51 &, uint8_t);
    static void xrl_a_rn(Cpu51 &, uint8_t);
    static void xrl_a_dir(Cpu51 &, uint8_t);
    static void xrl_a_ri(Cpu51 &, uint8_t);
    static void xrl_a_imm(Cpu51 &, uint8_t);
    static void xrl_dir_a(Cpu51 &, uint8_t);
    static void xrl_dir_imm(Cpu51 &, uint8_t);
    static void clr_a(Cpu51 &, uint8_t);
    static void cpl_a(Cpu51 &, uint8_t);
    static void rl_a(Cpu51 &, uint8_t);
    static void rlc_a(Cpu51 &, uint8_t);
    static void rr_a(Cpu51 &, uint8_t);
    static void rrc_a(Cpu51 &, uint8_t);
    static void swap_a(Cpu51 &, uint8_t);
    // bits.cpp
    static void clr_c(Cpu51 &, uint8_t);
    static void clr_bit(Cpu51 &, uint8_t);
    static void setb_c(Cpu51 &, uint8_t);
    static void setb_bit(Cpu51 &, uint8_t);
    static void cpl_c(Cpu51 &, uint8_t);
    static void cpl_bit(Cpu51 &, uint8_t);
    static void anl_c_bit(Cpu51 &, uint8_t);
    static void anl_c_nbit(Cpu51 &, uint8_t);
    static void orl_c_bit(Cpu51 &, uint8_t);
    static void orl_c_nbit(Cpu51 &, uint8_t);
    static void mov_c_bit(Cpu51 &, uint8_t);
    static void mov_bit_c(Cpu51 &, uint8_t);
    // branches.cpp
    static void nop(Cpu51 &, uint8_t);
    static void reserved(Cpu51 &, uint8_t);
    static void ajmp_addr11(Cpu51 &, uint8_t);
    static void ljmp_addr16(Cpu51 &, uint8_t);
    static void sjmp_rel(Cpu51 &, uint8_t);
    static void jmp_a_dptr(Cpu51 &, uint8_t);
    static void acall_addr11(Cpu51 &, uint8_t);
    static void lcall_addr16(Cpu51 &, uint8_t);
    static void ret(Cpu51 &, uint8_t);
    static void reti(Cpu51 &, uint8_t);
    static void jc_rel(Cpu51 &, uint8_t);
    static void jnc_rel(Cpu51 &, uint8_t);
    static void jb_bit_rel(Cpu51 &, uint8_t);
    static void jnb_bit_rel(Cpu51 &, uint8_t);
    static void jbc_bit_rel(Cpu51 &, uint8_t);
    static void jz_rel(Cpu51 &, uint8_t);
    static void jnz_rel(Cpu51 &, uint8_t);
    static void cjne_a_imm_rel(Cpu51 &, uint8_t);
    static void cjne_a_dir_rel(Cpu51 &, uint8_t);
    static void cjne_ri_imm_rel(Cpu51 &, uint8_t);
    static void cjne_rn_imm_rel(Cpu51 &, uint8_t);
    static void djnz_rn_rel(Cpu51 &, uint8_t);
    static void djnz_dir_rel(Cpu51 &, uint8_t);
    // moves.cpp
    static void mov_a_rn(Cpu51 &, uint8_t);
    static void mov_a_dir(Cpu51 &, uint8_t);
    static void mov_a_ri(Cpu51 &, uint8_t);
    static void mov_a_imm(Cpu51 &, uint8_t);
    static void mov_rn_a(Cpu51 &, uint8_t);
    static void mov_rn_dir(Cpu51 &, uint8_t);
    static void mov_rn_imm(Cpu51 &, uint8_t);
    static void mov_dir_a(Cpu51 &, uint8_t);
    static void mov_dir_rn(Cpu51 &, uint8_t);
    static void mov_dir_dir(Cpu51 &, uint8_t);
    static void mov_dir_ri(Cpu51 &, uint8_t);
    static void mov_dir_imm(Cpu51 &, uint8_t);
    static void mov_ri_a(Cpu51 &, uint8_t);
    static void mov_ri_dir(Cpu51 &, uint8_t);
    static void mov_ri_imm(Cpu51 &, uint8_t);
    static void mov_dptr_imm(Cpu51 &, uint8_t);
    static void movc_a_a_dptr(Cpu51 &, uint8_t);
    static void movc_a_a_pc(Cpu51 &, uint8_t);
    static void movx_a_ri(Cpu51 &, uint8_t);
    static void movx_a_dptr(Cpu51 &, uint8_t);
    static void movx_ri_a(Cpu51 &, uint8_t);
    static void movx_dptr_a(Cpu51 &, uint8_t);
    static void push_dir(Cpu51 &, uint8_t);
    static void pop_dir(Cpu51 &, uint8_t);
    static void xch_a_rn(Cpu51 &, uint8_t);
    static void xch_a_dir(Cpu51 &, uint8_t);
    static void xch_a_ri(Cpu51 &, uint8_t);
    static void xchd_a_ri(Cpu51 &, uint8_t);
};

} // namespace sim
