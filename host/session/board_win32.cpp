#include "session/board.h"

namespace t51::session {
namespace {

class SerialBoard : public Board {
public:
    SerialBoard(int number, const std::string &device) {
        comNumber_ = number;
        device_ = device;
    }
};

} // namespace

std::unique_ptr<Board> openSerialBoard(const std::string &device, std::string &error) {
    const int n = comNumberOf(device);
    if (n <= 0) {
        error = "on Windows --port takes a port name such as COM3, not '" + device + "'";
        return nullptr;
    }
    return std::make_unique<SerialBoard>(n, device);
}

std::unique_ptr<Board> startSimulator(const std::string &, const std::string &, const std::string &,
                                      std::string &error, const std::vector<std::string> &) {
    error = "--sim is not available on Windows: connect a board with --port COMn";
    return nullptr;
}

std::string defaultSimulatorPath(const std::string &) { return {}; }

} // namespace t51::session
