// Which COM names the Windows serial layer opens as sim51's pipe, and which it leaves to
// the COM port (mappedPipeName reads the environment through the function it is given).
#include <gtest/gtest.h>

#include <map>

#include "platform/serial_pipe.h"

namespace t51::test {
namespace {

struct PipeCase {
    const char *port;
    std::map<std::string, std::string> environment;
    const char *pipe; // "" when the COM port itself is opened
};

TEST(PipeName, ComPortsMappedToPipes) {
    const PipeCase cases[] = {
        {"\\\\.\\COM1", {{"TETHER51_COM1", "\\\\.\\pipe\\sim51-ab12"}}, "\\\\.\\pipe\\sim51-ab12"},
        {"\\\\.\\com7", {{"TETHER51_COM7", "\\\\.\\PIPE\\board"}}, "\\\\.\\PIPE\\board"},
        {"\\\\.\\COM12", {{"TETHER51_COM12", "\\\\.\\pipe\\x"}, {"TETHER51_COM1", "\\\\.\\pipe\\y"}}, "\\\\.\\pipe\\x"},
        // Another port's variable, or none: the COM port as it is.
        {"\\\\.\\COM2", {{"TETHER51_COM1", "\\\\.\\pipe\\sim51"}}, ""},
        {"\\\\.\\COM3", {}, ""},
        // A variable that names no pipe (a POSIX device path, another COM port, a file, the bare prefix).
        {"\\\\.\\COM4", {{"TETHER51_COM4", "/dev/pts/3"}}, ""},
        {"\\\\.\\COM4", {{"TETHER51_COM4", "\\\\.\\COM9"}}, ""},
        {"\\\\.\\COM4", {{"TETHER51_COM4", "C:\\pipe\\x"}}, ""},
        {"\\\\.\\COM4", {{"TETHER51_COM4", "\\\\.\\pipe\\"}}, ""},
        // Names that are no COMn.
        {"\\\\.\\COM0", {{"TETHER51_COM0", "\\\\.\\pipe\\x"}}, ""},
        {"\\\\.\\COM", {{"TETHER51_COM", "\\\\.\\pipe\\x"}}, ""},
        {"\\\\.\\COM1x", {{"TETHER51_COM1", "\\\\.\\pipe\\x"}}, ""},
        {"COM1", {{"TETHER51_COM1", "\\\\.\\pipe\\x"}}, ""},
        {"\\\\.\\COM99999999999", {{"TETHER51_COM1", "\\\\.\\pipe\\x"}}, ""},
    };
    for (const PipeCase &c : cases) {
        const std::string got = mappedPipeName(c.port, [&](const std::string &variable) {
            const auto found = c.environment.find(variable);
            return found == c.environment.end() ? std::string() : found->second;
        });
        EXPECT_EQ(got, c.pipe) << c.port;
    }
}

} // namespace
} // namespace t51::test
