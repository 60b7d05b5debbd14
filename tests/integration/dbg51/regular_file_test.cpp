// The files read beside a program (.map, .cdb, sources) are read only when the opened file
// is a regular one: a FIFO, a device or a directory under the name is refused at once,
// never waited on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "harness/regular_file.h"

namespace t51::host {
namespace {

namespace fs = std::filesystem;

#if !defined(_WIN32)
TEST(RegularFile, OnlyARegularFileIsRead) {
    const fs::path dir = fs::temp_directory_path() / ("dbg51-regular-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "labels.map") << "C:   00000062  _count_calls  calls\n";
    // Nobody ever writes to it: opening it for reading the usual way waits for ever.
    ASSERT_EQ(mkfifo((dir / "fifo.map").c_str(), 0600), 0);
    const struct {
        fs::path path;
        FileKind kind;
        std::string text;
    } cases[] = {
        {dir / "labels.map", FileKind::Regular, "C:   00000062  _count_calls  calls\n"},
        {dir / "fifo.map", FileKind::Other, ""},
        {dir, FileKind::Directory, ""},
        {dir / "missing.map", FileKind::Missing, ""},
        {"/dev/null", FileKind::Device, ""},
    };
    for (const auto &c : cases) {
        std::string text = "left over";
        EXPECT_EQ(readRegularFile(c.path.string(), text), c.kind) << c.path;
        EXPECT_EQ(text, c.text) << c.path;
    }
    fs::remove_all(dir);
}
#endif

} // namespace
} // namespace t51::host
