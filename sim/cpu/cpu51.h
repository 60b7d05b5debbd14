// The 8051 core of the simulated board.
//
// Address spaces follow the chip: 64 KB code, 64 KB external RAM, 256 bytes of internal
// RAM (0x00-0x7F reached directly and indirectly, 0x80-0xFF only indirectly) and the SFRs
// (0x80-0xFF reached directly). Cycle counts are machine cycles of the classic 12-clock
// core (1 or 2, 4 for MUL and DIV).
#pragma once

#include <array>
#include <cstdint>

namespace sim {

struct CpuCore;

// The far end of serial port 0: where frames the program sends go and where bytes for it
// come from. Frames leave and arrive at the rate the program set (timer 1 and SMOD, or the
// fixed mode 0 and mode 2 rates), counted in machine cycles of the core.
class SerialLine {
public:
    virtual ~SerialLine() = default;
    // A frame has left the transmit pin; ninthBit is TB8 in modes 2 and 3.
    virtual void transmitted(uint8_t byte, bool ninthBit) = 0;
    // The next byte waiting to be sent to the program, or -1 for none yet. Asked once per
    // bit time while the receiver is enabled, idle and RI is clear: the far end waits for a
    // program that has not taken its last byte, so nothing is overrun.
    virtual int nextToReceive() = 0;
};

// How an SFR is being read: a plain read sees the port pins, a read-modify-write
// instruction (ANL, ORL, XRL, INC, DEC, DJNZ, JBC, CPL/CLR/SETB bit, MOV bit,C) sees the latch.
enum class SfrAccess : uint8_t { Read, ReadModifyWrite };

// A device that answers at one address of external data memory or of the SFRs, in place of
// memory: a simulator's own port through which a program can talk to it.
class MappedDevice {
public:
    virtual ~MappedDevice() = default;
    virtual uint8_t read() = 0;
    virtual void write(uint8_t value) = 0;
};

enum class DeviceSpace : uint8_t { External, Sfr };

class Cpu51 {
public:
    // Per-register SFR behaviour. A null handler means plain storage; a derivative installs
    // its own handlers with setSfrHandler. Handlers keep their state in the SFR storage
    // (sfrLatch/setSfrLatch) or in their own objects.
    using SfrRead = uint8_t (*)(const Cpu51 &cpu, uint8_t address, SfrAccess access);
    using SfrWrite = void (*)(Cpu51 &cpu, uint8_t address, uint8_t value);

    Cpu51();

    // Power-on reset: PC 0, SP 7, SFRs to their reset values (ports read 0xFF). The cycle and
    // instruction counters restart at 0; RAM, external RAM and code memory are kept.
    void reset();

    // Executes one instruction, or enters an interrupt that is due (as the chip does
    // between instructions); returns the machine cycles spent. Entering an interrupt takes
    // 2 cycles, leaves the PC at the vector and does not count as an instruction.
    unsigned step();

    uint16_t pc() const { return pc_; }
    void setPc(uint16_t pc) { pc_ = pc; }
    uint64_t cycles() const { return cycles_; }
    uint64_t instructions() const { return instructions_; }

    // Memory as the monitor sees it.
    uint8_t code(uint16_t address) const { return code_[address]; }
    void setCode(uint16_t address, uint8_t value) { code_[address] = value; }
    uint8_t external(uint16_t address) const { return xram_[address]; }
    void setExternal(uint16_t address, uint8_t value) { xram_[address] = value; }
    // Indirect internal RAM: all 256 bytes, never the SFRs.
    uint8_t indirect(uint8_t address) const { return iram_[address]; }
    void setIndirect(uint8_t address, uint8_t value) { iram_[address] = value; }
    // Direct space: RAM below 0x80, SFRs from 0x80.
    uint8_t direct(uint8_t address) const;
    void setDirect(uint8_t address, uint8_t value);

    // Register shorthands.
    uint8_t acc() const { return sfr_[0xE0 - 0x80]; }
    uint8_t b() const { return sfr_[0xF0 - 0x80]; }
    uint8_t psw() const { return sfr_[0xD0 - 0x80]; }
    uint8_t sp() const { return sfr_[0x81 - 0x80]; }
    uint16_t dptr() const { return static_cast<uint16_t>(sfr_[0x83 - 0x80] << 8 | sfr_[0x82 - 0x80]); }
    uint8_t reg(unsigned n) const { return iram_[(psw() & 0x18) + (n & 7)]; }

    // Raises (level) the external interrupt pins INT0/INT1 (active low on the chip; true = asserted).
    void setExternalInterrupt(unsigned which, bool asserted);

    // --- Extras beyond the monitor's needs: derivative hooks, pins and test access. ---

    // Installs the handlers of one SFR (address 0x80-0xFF); null keeps plain storage.
    void setSfrHandler(uint8_t address, SfrRead read, SfrWrite write);
    // The SFR's stored value (the latch of a port), bypassing handlers.
    uint8_t sfrLatch(uint8_t address) const { return sfr_[address & 0x7F]; }
    void setSfrLatch(uint8_t address, uint8_t value) { sfr_[address & 0x7F] = value; }
    // Levels that outside circuitry drives on port n's pins (0-7); a pin reads low when either
    // the latch or the outside pulls it low. All high (0xFF) until changed; reset keeps them.
    void setPortInput(unsigned port, uint8_t levels) { portInput_[port & 7] = levels; }
    uint8_t portInput(unsigned port) const { return portInput_[port & 7]; }
    // Interrupt levels being serviced: bit 0 low priority, bit 1 high priority.
    uint8_t interruptsInService() const { return inService_; }

    // Maps a device at one address (External: 0x0000-0xFFFF reached by MOVX; Sfr: 0x80-0xFF
    // reached as a direct address). Null removes it. The monitor's memory access bypasses it.
    void mapDevice(DeviceSpace space, uint16_t address, MappedDevice *device);

    // Program RAM with combined strobes: from `from` to 0xFFFF, MOVX reads and writes reach
    // code memory, as on a board whose RAM answers both PSEN and RD. 0x10000: none (default).
    void setCodeRamFrom(uint32_t from) { codeRamFrom_ = from; }
    uint32_t codeRamFrom() const { return codeRamFrom_; }

    // Connects serial port 0 to a line (null: frames go nowhere, nothing arrives).
    void setSerialLine(SerialLine *line);
    // Sends the frame the transmitter is still shifting out (as a line would carry it after
    // the program stopped) and sets TI; nothing when the transmitter is idle.
    void finishTransmission();
    // The oscillator frequency: it turns machine cycles (12 clocks each) into time. The core
    // itself counts cycles only, so the frequency changes nothing but the reported times.
    static constexpr uint32_t kDefaultClockHz = 11'059'200;
    void setClockHz(uint32_t hz) { clockHz_ = hz ? hz : kDefaultClockHz; }
    uint32_t clockHz() const { return clockHz_; }
    double seconds() const { return static_cast<double>(cycles_) * 12.0 / clockHz_; }

private:
    friend struct CpuCore;
    void installSfrHandlersAgain();


    std::array<uint8_t, 65536> code_{};
    std::array<uint8_t, 65536> xram_{};
    std::array<uint8_t, 256> iram_{};
    std::array<uint8_t, 128> sfr_{};
    uint16_t pc_ = 0;
    uint64_t cycles_ = 0;
    uint64_t instructions_ = 0;
    // The implementation adds what it needs below (interrupt state, timers, ...).
    std::array<SfrRead, 128> sfrRead_{};
    std::array<SfrWrite, 128> sfrWrite_{};
    std::array<uint8_t, 8> portInput_{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    bool intAsserted_[2] = {false, false};
    uint8_t inService_ = 0;
    bool interruptBlocked_ = false; // RETI or a write to IE/IP: one more instruction first
    uint8_t counterPinsBefore_ = 0xFF; // P3 pins at the last timer update (T0/T1 edges)
    uint32_t clockHz_ = kDefaultClockHz;
    // Serial port 0. Progress is counted in the port's clock units: timer 1 overflows in
    // modes 1 and 3, oscillator clocks in modes 0 and 2.
    SerialLine *serialLine_ = nullptr;
    uint32_t txRemaining_ = 0;  // units until the frame being sent is out (0: idle)
    uint32_t rxRemaining_ = 0;  // units until the frame being received is in (0: idle)
    uint32_t rxIdleWait_ = 0;   // units until the idle receiver looks at the line again
    uint8_t txByte_ = 0, rxByte_ = 0, sbufReceived_ = 0;
    bool txNinth_ = false;
    // Units pass cheaply until the next event: they are counted down here and settled into
    // the counters above only when something happens (serial_port.cpp).
    uint32_t serialCountdown_ = 0;
    uint32_t serialPending_ = 0;
    bool serialClocked_ = false;  // modes 0 and 2 with work to do: every instruction feeds the port
    bool serialOnTimer1_ = false; // modes 1 and 3 with work to do: timer 1 overflows feed it
    uint32_t codeRamFrom_ = 0x10000;
    MappedDevice *externalDevice_ = nullptr;
    uint16_t externalDeviceAddress_ = 0;
    MappedDevice *sfrDevice_ = nullptr;
    uint8_t sfrDeviceAddress_ = 0;
};

} // namespace sim
