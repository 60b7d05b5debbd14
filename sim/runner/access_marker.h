// A stop condition on one address of external data memory: the run ends once the program
// reads (or writes) it, as a test set-up ends a simulation with a read of a marker address.
// The access itself happens as it would without the marker: it reaches the memory MOVX
// reaches there (program RAM on a --code-ram board), and sees and leaves the same bytes.
#pragma once

#include "sim/cpu/cpu51.h"
#include "sim/runner/run_options.h"
#include "sim/runner/simulator_interface.h"

#include <cstdint>

namespace sim {

class AccessMarker : public MappedDevice {
public:
    AccessMarker(Cpu51 &cpu, uint16_t address, MarkerAccess on, int exitStatus, StopRequest &stop)
        : cpu_(cpu), address_(address), on_(on), exitStatus_(exitStatus), stop_(stop) {}

    uint8_t read() override
    {
        if (static_cast<unsigned>(on_) & static_cast<unsigned>(MarkerAccess::Read))
            request(StopCause::XramRead);
        return cpu_.movxMemory(address_);
    }
    void write(uint8_t value) override
    {
        cpu_.setMovxMemory(address_, value);
        if (static_cast<unsigned>(on_) & static_cast<unsigned>(MarkerAccess::Write))
            request(StopCause::XramWrite);
    }

private:
    void request(StopCause cause)
    {
        if (stop_.requested)
            return; // the first reason stands
        stop_.requested = true;
        stop_.exitStatus = exitStatus_;
        stop_.cause = cause;
    }
    Cpu51 &cpu_;
    uint16_t address_;
    MarkerAccess on_;
    int exitStatus_;
    StopRequest &stop_;
};

} // namespace sim
