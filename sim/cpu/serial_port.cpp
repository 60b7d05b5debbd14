// Serial port 0: SCON and SBUF in modes 0 to 3, TI and RI, frames timed by the chip's
// rates. Mode 0 shifts 8 bits at one bit per machine cycle; mode 2 sends 11 bits at 64
// oscillator clocks a bit (32 with SMOD); modes 1 (10 bits) and 3 (11 bits) take 32 timer 1
// overflows a bit (16 with SMOD), or on an 8052 16 timer 2 overflows for the direction whose
// RCLK or TCLK is set.
//
// Timing model: a frame starts when SBUF is written (the chip waits for its divide-by-16
// counter, up to one bit time) and TI rises when its last bit is out (the chip raises it at
// the start of the stop bit). Received bytes arrive one frame time after the receiver first
// sees them; RB8 shows the stop bit (mode 1) or the ninth bit (modes 2 and 3), which the
// far end always sends as 1, so SM2 (take only bytes whose ninth bit is 1) never holds one back.
#include "sim/cpu/core.h"

#include <algorithm>
#include <cstdint>

namespace sim {

namespace {

namespace scon {
constexpr uint8_t REN = 0x10, TB8 = 0x08, RB8 = 0x04, TI = 0x02, RI = 0x01;
}
constexpr uint8_t kSmod = 0x80;
constexpr uint8_t kRclk = 0x20, kTclk = 0x10;

unsigned modeOf(uint8_t control) { return control >> 6; }

uint32_t bitUnits(unsigned mode, uint8_t pcon, SerialClock clock)
{
    bool smod = pcon & kSmod;
    switch (mode) {
    case 0: return 12;
    case 2: return smod ? 32 : 64;
    default: return clock == SerialClock::Timer2 ? 16 : smod ? 16 : 32;
    }
}

// RCLK (receive) or TCLK (transmit): the bit of T2CON that gives a direction to timer 2.
SerialClock clockOf(const Cpu51 &c, unsigned mode, uint8_t t2conBit)
{
    if (mode == 0 || mode == 2)
        return SerialClock::Oscillator;
    return c.chip().timer2 && (c.sfrLatch(sfr::T2CON) & t2conBit) ? SerialClock::Timer2 : SerialClock::Timer1;
}

uint32_t frameBits(unsigned mode) { return mode == 0 ? 8 : mode == 1 ? 10 : 11; }

} // namespace

// Which clock feeds the port, and how many of its units pass before the next event: the
// end of a frame, or the idle receiver's next look at the line.
void CpuCore::updateSerialClocking(Cpu51 &c)
{
    uint8_t control = s(c, sfr::SCON);
    unsigned mode = modeOf(control);
    bool listening = (control & scon::REN) && c.serialLine_;
    bool work = c.txRemaining_ || c.rxRemaining_ || listening;
    const auto tx = clockOf(c, mode, kTclk), rx = clockOf(c, mode, kRclk);
    c.txClock_ = static_cast<uint8_t>(tx);
    c.rxClock_ = static_cast<uint8_t>(rx);
    c.serialClocked_ = (mode == 0 || mode == 2) && work;
    c.serialOnTimer1_ = work && (tx == SerialClock::Timer1 || rx == SerialClock::Timer1);
    c.serialOnTimer2_ = work && (tx == SerialClock::Timer2 || rx == SerialClock::Timer2);
    if (tx != rx) {
        // Two clocks: units of one are no units of the other, so nothing is counted ahead.
        c.serialCountdown_ = 0;
        return;
    }
    uint32_t next = UINT32_MAX;
    if (c.txRemaining_)
        next = c.txRemaining_;
    if (c.rxRemaining_)
        next = std::min(next, c.rxRemaining_);
    else if (listening && !(control & scon::RI))
        next = std::min(next, c.rxIdleWait_);
    c.serialCountdown_ = next;
}

// Hands the units that passed without an event to the counters (none of them reaches 0).
void CpuCore::settleSerial(Cpu51 &c)
{
    uint32_t units = c.serialPending_;
    if (!units)
        return;
    c.serialPending_ = 0;
    if (c.txRemaining_)
        c.txRemaining_ -= std::min(units, c.txRemaining_ - 1);
    if (c.rxRemaining_)
        c.rxRemaining_ -= std::min(units, c.rxRemaining_ - 1);
    else
        c.rxIdleWait_ -= std::min(units, c.rxIdleWait_);
}

void CpuCore::advanceSerial(Cpu51 &c, uint32_t units, SerialClock from)
{
    settleSerial(c);
    uint8_t &control = s(c, sfr::SCON);
    const unsigned mode = modeOf(control);
    const uint8_t clock = static_cast<uint8_t>(from);
    const SerialClock rxClock = static_cast<SerialClock>(c.rxClock_);
    if (c.txRemaining_ && c.txClock_ == clock) {
        if (units >= c.txRemaining_) {
            c.txRemaining_ = 0;
            control |= scon::TI;
            if (c.serialLine_)
                c.serialLine_->transmitted(c.txByte_, c.txNinth_);
        } else {
            c.txRemaining_ -= units;
        }
    }
    if (c.rxClock_ != clock) {
        // The units belong to the transmitter's clock only.
    } else if (c.rxRemaining_) {
        if (units >= c.rxRemaining_) {
            c.rxRemaining_ = 0;
            // A byte that finds RI still set is lost, as on the chip (the far end waits for
            // RI to clear before it sends, so only a program that sets RI itself loses one).
            if (!(control & scon::RI)) {
                c.sbufReceived_ = c.rxByte_;
                if (mode != 0)
                    control |= scon::RB8;
                control |= scon::RI;
            }
        } else {
            c.rxRemaining_ -= units;
        }
    } else if ((control & scon::REN) && !(control & scon::RI) && c.serialLine_) {
        if (units >= c.rxIdleWait_) {
            int next = c.serialLine_->nextToReceive();
            if (next >= 0) {
                c.rxByte_ = static_cast<uint8_t>(next);
                c.rxRemaining_ = frameBits(mode) * bitUnits(mode, s(c, sfr::PCON), rxClock);
            } else {
                c.rxIdleWait_ = bitUnits(mode, s(c, sfr::PCON), rxClock);
            }
        } else {
            c.rxIdleWait_ -= units;
        }
    }
    updateSerialClocking(c);
}

void CpuCore::resetSerial(Cpu51 &c)
{
    c.txRemaining_ = c.rxRemaining_ = c.rxIdleWait_ = 0;
    c.txByte_ = c.rxByte_ = c.sbufReceived_ = 0;
    c.txNinth_ = false;
    c.serialCountdown_ = c.serialPending_ = 0;
    c.serialClocked_ = c.serialOnTimer1_ = c.serialOnTimer2_ = false;
    c.txClock_ = c.rxClock_ = static_cast<uint8_t>(SerialClock::Oscillator);
}

// SBUF is two registers: reads see the receive buffer, writes fill the transmit buffer.
uint8_t CpuCore::readSbuf(const Cpu51 &c, uint8_t, SfrAccess) { return c.sbufReceived_; }

void CpuCore::writeSbuf(Cpu51 &c, uint8_t, uint8_t value)
{
    settleSerial(c);
    c.setSfrLatch(sfr::SBUF, value);
    const uint8_t control = s(c, sfr::SCON);
    const unsigned mode = modeOf(control);
    c.txByte_ = value;
    c.txNinth_ = control & scon::TB8;
    c.txRemaining_ = frameBits(mode) * bitUnits(mode, s(c, sfr::PCON), clockOf(c, mode, kTclk));
    updateSerialClocking(c);
}

void CpuCore::writeScon(Cpu51 &c, uint8_t, uint8_t value)
{
    settleSerial(c);
    c.setSfrLatch(sfr::SCON, value);
    updateSerialClocking(c);
}

} // namespace sim

void sim::Cpu51::finishTransmission()
{
    CpuCore::settleSerial(*this);
    if (txRemaining_)
        CpuCore::advanceSerial(*this, txRemaining_, static_cast<SerialClock>(txClock_));
}

void sim::Cpu51::setSerialLine(SerialLine *line)
{
    CpuCore::settleSerial(*this);
    serialLine_ = line;
    CpuCore::updateSerialClocking(*this);
}
