// The program's own door to the simulator: one address (in external data memory or among
// the SFRs) that takes command bytes and gives answers, as in ucsim's simulator interface,
// so that programs written for it run here too.
//
//   write '_'          detect: the next read gives '!'
//   write 'i'          the commands: reads give their number, then each command byte
//   write 'p', c       print c on standard output
//   write 'w', c       the same (sim51 has one output)
//   write 'x', c       print c as two hex digits (lower case)
//   write 'f'          input waiting? reads 0: sim51 has no input on this door
//   write 'r'          next input byte: reads 0
//   write 's'          stop the run, exit status 0
//   write 'e', n       stop the run with exit status n (sim51's own command)
//
// Reads with no answer waiting give 0. Unknown commands are ignored.
#pragma once

#include "sim/cpu/cpu51.h"
#include "sim/runner/byte_sink.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace sim {

struct DevicePlace {
    DeviceSpace space = DeviceSpace::External;
    uint16_t address = 0xFFFF;
};

// "xram[0xFFFF]" or "sfr[0xFF]" (ucsim's if= form); nullopt when it does not parse or the
// address is outside the space.
std::optional<DevicePlace> parseDevicePlace(const std::string &text);

// Why a run was asked to end: by the program through the interface, or by a stop condition.
enum class StopCause : uint8_t { Program, XramRead, XramWrite };

// Where a run asks to end: the interface or a marker sets it, the run loop reads it after
// each step.
struct StopRequest {
    bool requested = false;
    int exitStatus = 0;
    StopCause cause = StopCause::Program;
};

class SimulatorInterface : public MappedDevice {
public:
    SimulatorInterface(ByteSink &out, StopRequest &stop) : out_(out), stop_(stop) {}

    uint8_t read() override;
    void write(uint8_t value) override;

private:
    ByteSink &out_;
    StopRequest &stop_;
    uint8_t pending_ = 0; // a command waiting for its byte
    std::deque<uint8_t> answers_;
};

} // namespace sim
