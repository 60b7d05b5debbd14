// dbg51's C-level session on the board monitor firmware in sim51 (a classic board at a real
// board's speed), with the calls example built for 0x8000: the same commands and answers as
// on sim51's built-in monitor.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/integration/dbg51/process.h"
#include "tests/integration/firmware/firmware_board.h"

namespace t51::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(FirmwareDbg51, LoadBreakPrintAndRunToTheEnd) {
    FirmwareBoard board;
    ASSERT_FALSE(board.devicePath().empty());
    const fs::path script = fs::temp_directory_path() / ("dbg51-firmware-" + std::to_string(getpid()));
    std::ofstream(script) << "directory " << EXAMPLES_SOURCE_DIR << "\n"
                          << "load " << firmwareFile("calls_8000.ihx") << "\n"
                          << "break count_calls\n"
                          << "continue\n"
                          << "print call_count\n"
                          << "continue\n"
                          << "print call_count\n"
                          << "next\n"
                          << "break remove 1\n"
                          << "break program_done\n"
                          << "continue\n"
                          << "print call_count\n"
                          << "print call_sum\n";
    Process p({DBG51_PATH, "--port", board.devicePath(), "-q", "-x", script.string()});
    const int status = p.finish(240s);
    fs::remove(script);
    EXPECT_EQ(status, 0) << p.err();
    const std::string &out = p.out();
    for (const char *expected : {"call_count = 0 '\\000'\n", "call_count = 1 '\\001'\n",
                                 "12\t    call_count++;", "call_count = 10 '\\n'\n",
                                 "call_sum = 55\n"})
        EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out << p.err();
}

} // namespace
} // namespace t51::test
