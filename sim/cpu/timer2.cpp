// Timer 2 of the 8052 (T2CON at 0xC8, RCAP2L/H at 0xCA/0xCB, TL2/TH2 at 0xCC/0xCD), after
// the data book:
// - auto-reload (CP/RL2 = 0): an overflow loads RCAP2 and sets TF2; with EXEN2 a falling
//   edge on T2EX (P1.1) also reloads and sets EXF2;
// - capture (CP/RL2 = 1): a 16-bit timer whose overflow sets TF2; with EXEN2 a falling edge
//   on T2EX copies TL2/TH2 into RCAP2 and sets EXF2;
// - baud-rate generator (RCLK or TCLK set): auto-reload at one count per state (6 a machine
//   cycle) without TF2; each overflow clocks the serial port's chosen directions (16 a bit).
//   A T2EX edge with EXEN2 sets EXF2 only.
// C/T2 = 1 counts falling edges of the T2 pin (P1.0) instead. TF2 and EXF2 share the
// interrupt at 0x002B; the handler clears them (the hardware does not).
#include "sim/cpu/core.h"

namespace sim {

namespace {

namespace t2con {
constexpr uint8_t TF2 = 0x80, EXF2 = 0x40, RCLK = 0x20, TCLK = 0x10, EXEN2 = 0x08, TR2 = 0x04, CT2 = 0x02,
                  CPRL2 = 0x01;
}
constexpr uint8_t kT2Pin = 0x01, kT2exPin = 0x02; // P1.0 and P1.1
constexpr unsigned kStatesPerMachineCycle = 6;

} // namespace

void CpuCore::writeT2con(Cpu51 &c, uint8_t, uint8_t value)
{
    settleSerial(c); // RCLK and TCLK may move a direction of the serial port to another clock
    c.setSfrLatch(sfr::T2CON, value);
    c.timer2Active_ = value & (t2con::TR2 | t2con::EXEN2);
    updateSerialClocking(c);
}

void CpuCore::advanceTimer2(Cpu51 &c, unsigned machineCycles)
{
    uint8_t &control = s(c, sfr::T2CON);
    const bool baudRate = control & (t2con::RCLK | t2con::TCLK);
    unsigned ticks = baudRate ? machineCycles * kStatesPerMachineCycle : machineCycles;
    bool externalEdge = false;
    if (control & (t2con::CT2 | t2con::EXEN2)) {
        const uint8_t pins = static_cast<uint8_t>(s(c, sfr::P1) & c.portInput(1));
        const uint8_t falling = static_cast<uint8_t>(c.timer2PinsBefore_ & ~pins);
        c.timer2PinsBefore_ = pins;
        externalEdge = (control & t2con::EXEN2) && (falling & kT2exPin);
        if (control & t2con::CT2)
            ticks = (falling & kT2Pin) ? 1 : 0;
    }

    uint8_t &tl = s(c, sfr::TL2), &th = s(c, sfr::TH2);
    const unsigned reload = unsigned{s(c, sfr::RCAP2H)} << 8 | s(c, sfr::RCAP2L);
    const bool capture = !baudRate && (control & t2con::CPRL2);
    unsigned overflows = 0;
    if (control & t2con::TR2) {
        unsigned v = (unsigned{th} << 8 | tl) + ticks;
        while (v > 0xFFFF) {
            ++overflows;
            v = capture ? v - 0x10000 : v - 0x10000 + reload;
        }
        th = static_cast<uint8_t>(v >> 8);
        tl = static_cast<uint8_t>(v);
    }
    if (externalEdge) {
        control |= t2con::EXF2;
        if (capture) {
            s(c, sfr::RCAP2H) = th;
            s(c, sfr::RCAP2L) = tl;
        } else if (!baudRate) {
            th = static_cast<uint8_t>(reload >> 8);
            tl = static_cast<uint8_t>(reload);
        }
    }
    if (overflows) {
        if (baudRate)
            timer2Overflowed(c, overflows);
        else
            control |= t2con::TF2;
    }
}

} // namespace sim
