// Timers 0 and 1 (modes 0-3) and the interrupt system of the core: INT0, timer 0, INT1,
// timer 1, the serial port and on an 8052 timer 2 (timer2.cpp), two priority levels from IP.
//
// Timing model: timers advance by the machine cycles of each instruction once it has run;
// interrupt flags are polled before the next instruction, so a flag raised during an
// instruction is answered right after it (the chip may answer one instruction later).
// Entering an interrupt costs the 2 cycles of the hardware LCALL.
#include "sim/cpu/core.h"

#include <bit>

namespace sim {

namespace {

namespace tcon {
constexpr uint8_t TF1 = 0x80, TR1 = 0x40, TF0 = 0x20, TR0 = 0x10, IE1 = 0x08, IT1 = 0x04, IE0 = 0x02, IT0 = 0x01;
}
namespace tmod {
constexpr uint8_t GATE1 = 0x80, CT1 = 0x40, GATE0 = 0x08, CT0 = 0x04;
}
constexpr uint8_t kEa = 0x80;
constexpr uint8_t kInt0Pin = 0x04, kInt1Pin = 0x08, kT0Pin = 0x10, kT1Pin = 0x20;

// Sources in the chip's polling order: INT0, timer 0, INT1, timer 1, serial port, timer 2.
constexpr uint16_t kVectors[] = {0x0003, 0x000B, 0x0013, 0x001B, 0x0023, 0x002B};
constexpr uint8_t kLevelLow = 1, kLevelHigh = 2;

// Adds ticks to an 8-bit counter; true on overflow.
bool count8(uint8_t &counter, unsigned ticks)
{
    unsigned v = counter + ticks;
    counter = static_cast<uint8_t>(v);
    return v > 0xFF;
}

// One timer in mode 0 (13 bits: TH and the low 5 bits of TL), 1 (16 bits) or
// 2 (TL reloaded from TH on overflow); returns the overflows (several in mode 2 when TH is
// close to 0xFF, which a baud rate needs).
[[gnu::always_inline]] inline unsigned countTimer(unsigned mode, uint8_t &tl, uint8_t &th, unsigned ticks)
{
    switch (mode) {
    case 0: {
        unsigned v = ((unsigned{th} << 5) | (tl & 0x1F)) + ticks;
        th = static_cast<uint8_t>(v >> 5);
        tl = static_cast<uint8_t>((tl & 0xE0) | (v & 0x1F));
        return v > 0x1FFF ? 1 : 0;
    }
    case 1: {
        unsigned v = (unsigned{th} << 8 | tl) + ticks;
        th = static_cast<uint8_t>(v >> 8);
        tl = static_cast<uint8_t>(v);
        return v > 0xFFFF ? 1 : 0;
    }
    case 2: {
        unsigned v = tl + ticks;
        unsigned overflows = 0;
        while (v > 0xFF) {
            ++overflows;
            v = v - 0x100 + th;
        }
        tl = static_cast<uint8_t>(v);
        return overflows;
    }
    default:
        return 0; // mode 3 stops timer 1
    }
}

} // namespace

void CpuCore::advanceTimers(Cpu51 &c, unsigned machineCycles)
{
    uint8_t mode = s(c, sfr::TMOD);
    uint8_t control = s(c, sfr::TCON);
    bool gate0Open = true, gate1Open = true;
    unsigned ticks0 = machineCycles, ticks1 = machineCycles;
    if (mode & (tmod::GATE0 | tmod::CT0 | tmod::GATE1 | tmod::CT1)) {
        // GATE: the timer runs only while its INTx pin is high. C/T: count falling edges of
        // the T0/T1 pin instead of machine cycles. Pins are looked at only in these modes.
        uint8_t pins = static_cast<uint8_t>(s(c, sfr::P3) & c.portInput(3) & ~externalInterruptPinsLow(c));
        uint8_t falling = static_cast<uint8_t>(c.counterPinsBefore_ & ~pins);
        c.counterPinsBefore_ = pins;
        gate0Open = !(mode & tmod::GATE0) || (pins & kInt0Pin);
        gate1Open = !(mode & tmod::GATE1) || (pins & kInt1Pin);
        if (mode & tmod::CT0)
            ticks0 = (falling & kT0Pin) ? 1 : 0;
        if (mode & tmod::CT1)
            ticks1 = (falling & kT1Pin) ? 1 : 0;
    }
    unsigned mode0 = mode & 3;
    unsigned mode1 = (mode >> 4) & 3;
    uint8_t raised = 0;
    unsigned timer1Overflows = 0;

    if (mode0 == 3) {
        // TL0 is an 8-bit timer with timer 0's controls; TH0 counts machine cycles under TR1
        // and raises TF1. Timer 1 then runs whenever it is not in mode 3, without a flag
        // (as a baud-rate source).
        if ((control & tcon::TR0) && gate0Open && count8(s(c, sfr::TL0), ticks0))
            raised |= tcon::TF0;
        if ((control & tcon::TR1) && count8(s(c, sfr::TH0), machineCycles))
            raised |= tcon::TF1;
        if (gate1Open)
            timer1Overflows = countTimer(mode1, s(c, sfr::TL1), s(c, sfr::TH1), ticks1);
    } else {
        if ((control & tcon::TR0) && gate0Open && countTimer(mode0, s(c, sfr::TL0), s(c, sfr::TH0), ticks0))
            raised |= tcon::TF0;
        if ((control & tcon::TR1) && gate1Open) {
            timer1Overflows = countTimer(mode1, s(c, sfr::TL1), s(c, sfr::TH1), ticks1);
            if (timer1Overflows)
                raised |= tcon::TF1;
        }
    }
    s(c, sfr::TCON) |= raised;
    if (timer1Overflows)
        timer1Overflowed(c, timer1Overflows); // the baud clock of serial modes 1 and 3
}

// Level-triggered inputs (ITx = 0): IEx shows the pin itself.
void CpuCore::mirrorLevelInterrupts(Cpu51 &c)
{
    uint8_t &t = s(c, sfr::TCON);
    if (!(t & tcon::IT0))
        t = static_cast<uint8_t>(c.intAsserted_[0] ? t | tcon::IE0 : t & ~tcon::IE0);
    if (!(t & tcon::IT1))
        t = static_cast<uint8_t>(c.intAsserted_[1] ? t | tcon::IE1 : t & ~tcon::IE1);
}

bool CpuCore::enterDueInterrupt(Cpu51 &c)
{
    uint8_t enable = s(c, sfr::IE);
    if (!(enable & kEa))
        return false;
    uint8_t t = s(c, sfr::TCON);
    unsigned requests = (t >> 1 & 1) | (t >> 5 & 1) << 1 | (t >> 3 & 1) << 2 | (t >> 7 & 1) << 3 |
                        ((s(c, sfr::SCON) & 0x03) ? 1u : 0u) << 4 |
                        ((s(c, sfr::T2CON) & c.timer2FlagMask_) ? 1u : 0u) << 5;
    requests &= enable & c.interruptSourceMask_;
    if (!requests || (c.inService_ & kLevelHigh))
        return false;

    // A high-priority request wins over any low one and may interrupt a low-priority
    // handler; within a level the polling order decides.
    unsigned high = requests & s(c, sfr::IP);
    unsigned source;
    uint8_t level;
    if (high) {
        source = static_cast<unsigned>(std::countr_zero(high));
        level = kLevelHigh;
    } else if (c.inService_ & kLevelLow) {
        return false;
    } else {
        source = static_cast<unsigned>(std::countr_zero(requests));
        level = kLevelLow;
    }

    pushPc(c);
    c.pc_ = kVectors[source];
    c.inService_ |= level;

    // The hardware clears the flags of timers 0 and 1 and edge-triggered external flags;
    // level-triggered flags follow the pin; the serial and timer 2 flags are left to the
    // handler (it must tell which of them asked).
    uint8_t &flags = s(c, sfr::TCON);
    switch (source) {
    case 0:
        if (flags & tcon::IT0)
            flags = static_cast<uint8_t>(flags & ~tcon::IE0);
        break;
    case 1:
        flags = static_cast<uint8_t>(flags & ~tcon::TF0);
        break;
    case 2:
        if (flags & tcon::IT1)
            flags = static_cast<uint8_t>(flags & ~tcon::IE1);
        break;
    case 3:
        flags = static_cast<uint8_t>(flags & ~tcon::TF1);
        break;
    default:
        break;
    }
    return true;
}

// RETI ends the higher of the levels in service.
void CpuCore::leaveInterruptLevel(Cpu51 &c)
{
    if (c.inService_ & kLevelHigh)
        c.inService_ = static_cast<uint8_t>(c.inService_ & ~kLevelHigh);
    else
        c.inService_ = 0;
}

} // namespace sim

// Public entry of the external interrupt lines.
void sim::Cpu51::setExternalInterrupt(unsigned which, bool asserted)
{
    which &= 1;
    bool before = intAsserted_[which];
    intAsserted_[which] = asserted;
    uint8_t &t = sfr_[sfr::TCON & 0x7F];
    uint8_t edgeTriggered = which ? tcon::IT1 : tcon::IT0;
    if (t & edgeTriggered) {
        // Edge-triggered: a high-to-low transition of the pin sets IEx.
        if (asserted && !before)
            t |= which ? tcon::IE1 : tcon::IE0;
    } else {
        CpuCore::mirrorLevelInterrupts(*this);
    }
}
