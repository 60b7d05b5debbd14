// The core's state, reset and the fetch-dispatch loop.
#include "sim/cpu/cpu51.h"

#include "sim/cpu/core.h"

#include <algorithm>

namespace sim {

Cpu51::Cpu51(ChipModel model) : chip_(&chipProfile(model))
{
    code_.fill(kErasedCode);
    missingRam_ = chip_->internalRam < 256 ? 0x80 : 0;
    if (chip_->timer2) {
        timer2FlagMask_ = 0xC0; // TF2 | EXF2
        interruptSourceMask_ = 0x3F;
    }
    CpuCore::installSfrHandlers(*this);
    reset();
}

// RAM, external RAM, code and the pins driven from outside survive a reset.
void Cpu51::reset()
{
    CpuCore::resetSfrs(*this);
    pc_ = 0;
    cycles_ = 0;
    instructions_ = 0;
    inService_ = 0;
    interruptBlocked_ = false;
    counterPinsBefore_ = 0xFF;
    timer2Active_ = false;
    timer2PinsBefore_ = 0xFF;
    CpuCore::resetSerial(*this);
    CpuCore::mirrorLevelInterrupts(*this);
}

// One instruction, or the entry into a due interrupt (which counts as no instruction).
// An interrupt waits one instruction after RETI or a write to IE/IP. The hold-off flag is
// only looked at while EA is set: EA can only become set by an IE write, which sets it anew.
unsigned Cpu51::step()
{
    if (sfr_[sfr::IE & 0x7F] & 0x80) {
        if (interruptBlocked_)
            interruptBlocked_ = false;
        else if (CpuCore::anyRequestFlag(*this) && CpuCore::enterDueInterrupt(*this))
            return CpuCore::spend(*this, 2); // the hardware LCALL to the vector
    }
    uint8_t opcode = code_[pc_++];
    CpuCore::kDispatch[opcode](*this, opcode);
    ++instructions_;
    return CpuCore::spend(*this, kCycleTable[opcode]);
}

uint8_t Cpu51::direct(uint8_t address) const { return CpuCore::directRead(*this, address); }

void Cpu51::setDirect(uint8_t address, uint8_t value) { CpuCore::directWrite(*this, address, value); }

void Cpu51::setSfrHandler(uint8_t address, SfrRead read, SfrWrite write)
{
    if (address < 0x80)
        return; // RAM has no handlers
    sfrRead_[address & 0x7F] = read;
    sfrWrite_[address & 0x7F] = write;
}

namespace {
uint8_t readSfrDevice(const Cpu51 &c, uint8_t, SfrAccess);
void writeSfrDevice(Cpu51 &c, uint8_t, uint8_t value);
} // namespace

bool Cpu51::mapDevice(DeviceSpace space, uint16_t address, MappedDevice *device)
{
    if (space == DeviceSpace::External) {
        auto first = externalDevices_.begin(), last = first + externalDeviceCount_;
        auto it = std::find_if(first, last, [address](const ExternalDevice &d) { return d.address == address; });
        if (it != last) {
            if (device) {
                it->device = device;
            } else {
                std::copy(it + 1, last, it);
                --externalDeviceCount_;
                markDevicePages();
            }
            return true;
        }
        if (!device)
            return true;
        if (externalDeviceCount_ == kExternalDevices)
            return false;
        externalDevices_[externalDeviceCount_++] = {address, device};
        markDevicePages();
        return true;
    }
    if (address < 0x80 || address > 0xFF)
        return false;
    if (sfrDevice_)
        installSfrHandlersAgain();
    sfrDevice_ = device;
    sfrDeviceAddress_ = static_cast<uint8_t>(address);
    if (device)
        setSfrHandler(sfrDeviceAddress_, readSfrDevice, writeSfrDevice);
    return true;
}

void Cpu51::markDevicePages()
{
    devicePages_.fill(0);
    for (unsigned i = 0; i < externalDeviceCount_; ++i) {
        const unsigned page = externalDevices_[i].address >> 8;
        devicePages_[page >> 6] |= uint64_t{1} << (page & 63);
    }
}

void Cpu51::installSfrHandlersAgain()
{
    sfrRead_.fill(nullptr);
    sfrWrite_.fill(nullptr);
    CpuCore::installSfrHandlers(*this);
}

namespace {
uint8_t readSfrDevice(const Cpu51 &c, uint8_t, SfrAccess) { return CpuCore::sfrDevice(c)->read(); }
void writeSfrDevice(Cpu51 &c, uint8_t, uint8_t value) { CpuCore::sfrDevice(c)->write(value); }
} // namespace

} // namespace sim
