// The 8051 core of the simulated board.
//
// Address spaces follow the chip: 64 KB code, 64 KB external RAM, 256 bytes of internal
// RAM (0x00-0x7F reached directly and indirectly, 0x80-0xFF only indirectly; a 128-byte
// chip has none there) and the SFRs (0x80-0xFF reached directly). Cycle counts are machine
// cycles of the classic 12-clock core (1 or 2, 4 for MUL and DIV). Which chip it is (its
// SFRs, RAM and timers) comes from its profile (sfr_map.h).
#pragma once

#include "sim/cpu/sfr_map.h"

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

    explicit Cpu51(ChipModel model = ChipModel::Board);

    const ChipProfile &chip() const { return *chip_; }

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
    // Indirect internal RAM, never the SFRs. Above a 128-byte chip's RAM reads give 0xFF
    // and writes are lost.
    uint8_t indirect(uint8_t address) const { return address & missingRam_ ? 0xFF : iram_[address]; }
    void setIndirect(uint8_t address, uint8_t value)
    {
        if (!(address & missingRam_))
            iram_[address] = value;
    }
    // Code memory as the chip leaves the factory: erased flash reads 0xFF.
    static constexpr uint8_t kErasedCode = 0xFF;
    void fillCode(uint8_t value) { code_.fill(value); }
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

    // Maps a device at one address (External: 0x0000-0xFFFF reached by MOVX, up to
    // kExternalDevices addresses; Sfr: one address 0x80-0xFF reached as a direct address).
    // Null removes the one there. The monitor's memory access bypasses them. False when
    // the external slots are full or the SFR address is out of range.
    static constexpr unsigned kExternalDevices = 16;
    bool mapDevice(DeviceSpace space, uint16_t address, MappedDevice *device);

    // EA and at least one source enabled: an interrupt may still come.
    bool interruptsEnabled() const
    {
        const uint8_t ie = sfr_[0xA8 - 0x80];
        return (ie & 0x80) && (ie & interruptSourceMask_);
    }

    // Program RAM with combined strobes: from `from` to 0xFFFF, MOVX reads and writes reach
    // code memory, as on a board whose RAM answers both PSEN and RD. 0x10000: none (default).
    void setCodeRamFrom(uint32_t from) { codeRamFrom_ = from; }
    uint32_t codeRamFrom() const { return codeRamFrom_; }
    // The memory MOVX reaches at an address, mapped devices aside: external RAM, or code
    // memory from codeRamFrom on. A device that only watches an address passes through here.
    uint8_t movxMemory(uint16_t address) const { return address >= codeRamFrom_ ? code_[address] : xram_[address]; }
    void setMovxMemory(uint16_t address, uint8_t value)
    {
        if (address >= codeRamFrom_)
            code_[address] = value;
        else
            xram_[address] = value;
    }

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
    void markDevicePages();


    const ChipProfile *chip_;
    std::array<uint8_t, 65536> code_;
    std::array<uint8_t, 65536> xram_{};
    std::array<uint8_t, 256> iram_{};
    uint8_t missingRam_ = 0;  // 0x80 on a chip with 128 bytes of RAM
    uint8_t noRam_ = 0xFF;    // what an access above such a chip's RAM reaches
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
    // Timer 2 (8052): runs or watches T2EX while TR2 or EXEN2 is set; its flags raise an
    // interrupt only on a chip that has it (the derivative has a port at T2CON's address).
    bool timer2Active_ = false;
    uint8_t timer2PinsBefore_ = 0xFF; // P1 pins at the last update (T2 and T2EX edges)
    uint8_t timer2FlagMask_ = 0;      // TF2 | EXF2 on an 8052
    uint8_t interruptSourceMask_ = 0x1F;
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
    bool serialOnTimer2_ = false; // the same for timer 2 (RCLK, TCLK)
    // The clock of each direction: oscillator (modes 0, 2), timer 1 or timer 2 (modes 1, 3).
    // When they differ each feed is settled at once instead of counted down.
    uint8_t txClock_ = 0, rxClock_ = 0;
    struct ExternalDevice {
        uint16_t address;
        MappedDevice *device;
    };
    std::array<ExternalDevice, kExternalDevices> externalDevices_{};
    unsigned externalDeviceCount_ = 0;
    // One bit per 256-byte page of external memory that holds a device: MOVX elsewhere
    // does not look through the list.
    std::array<uint64_t, 4> devicePages_{};
    uint32_t codeRamFrom_ = 0x10000;
    MappedDevice *sfrDevice_ = nullptr;
    uint8_t sfrDeviceAddress_ = 0;
};

} // namespace sim
