#include "sim/runner/simulator_interface.h"

#include "sim/runner/option_number.h"

#include <cstdio>
#include <cstdlib>

namespace sim {

namespace {
constexpr char kCommands[] = {'_', 'i', 'p', 'w', 'x', 'f', 'r', 's', 'e'};
}

std::optional<DevicePlace> parseDevicePlace(const std::string &text)
{
    const size_t open = text.find('[');
    if (open == std::string::npos || text.empty() || text.back() != ']')
        return std::nullopt;
    const std::string space = text.substr(0, open);
    uint64_t address = 0;
    if (!parseOptionNumber(std::string_view(text).substr(open + 1, text.size() - open - 2), 0xFFFF, address))
        return std::nullopt;
    if (space == "xram" && address <= 0xFFFF)
        return DevicePlace{DeviceSpace::External, static_cast<uint16_t>(address)};
    if (space == "sfr" && address >= 0x80 && address <= 0xFF)
        return DevicePlace{DeviceSpace::Sfr, static_cast<uint16_t>(address)};
    return std::nullopt;
}

uint8_t SimulatorInterface::read()
{
    if (answers_.empty())
        return 0;
    uint8_t b = answers_.front();
    answers_.pop_front();
    return b;
}

void SimulatorInterface::write(uint8_t value)
{
    if (pending_) {
        const uint8_t command = pending_;
        pending_ = 0;
        switch (command) {
        case 'p':
        case 'w':
            out_.put(value);
            break;
        case 'x': {
            char digits[3];
            std::snprintf(digits, sizeof digits, "%02x", value); // as ucsim prints them
            out_.write(digits);
            break;
        }
        case 'e':
            stop_.requested = true;
            stop_.exitStatus = value;
            break;
        default:
            break;
        }
        return;
    }
    answers_.clear(); // a new command drops an answer nobody read
    switch (value) {
    case '_':
        answers_.push_back('!');
        break;
    case 'i':
        answers_.push_back(sizeof kCommands);
        answers_.insert(answers_.end(), std::begin(kCommands), std::end(kCommands));
        break;
    case 'f':
    case 'r':
        answers_.push_back(0);
        break;
    case 's':
        stop_.requested = true;
        stop_.exitStatus = 0;
        break;
    case 'p':
    case 'w':
    case 'x':
    case 'e':
        pending_ = value;
        break;
    default:
        break;
    }
}

} // namespace sim
