// The board on a real pseudo-terminal: a PtyBoard in this process, and the sim51 program.
#include "sim/transport/pty_board.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

using Bytes = std::vector<uint8_t>;

// Opens a serial device as the driver does: raw 8N1, no echo.
int openLine(const std::string &path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::cfsetspeed(&t, B115200);
    ::tcsetattr(fd, TCSANOW, &t);
    ::tcflush(fd, TCIOFLUSH);
    return fd;
}

Bytes readFor(int fd, size_t want, int timeoutMs) {
    Bytes out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (out.size() < want) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        uint8_t buf[64];
        const ssize_t n = ::read(fd, buf, std::min(sizeof buf, want - out.size()));
        if (n > 0) out.insert(out.end(), buf, buf + n);
    }
    return out;
}

Bytes syncPair(int fd) {
    const uint8_t sync = 0x11;
    Bytes answers;
    for (int i = 0; i < 2; ++i) {
        if (::write(fd, &sync, 1) != 1) return {};
        const Bytes one = readFor(fd, 1, 2'000);
        answers.insert(answers.end(), one.begin(), one.end());
    }
    return answers;
}

TEST(PtyBoard, AnswersASyncPairAcrossDriverSessions) {
    sim::PtyBoard board(sim::BoardOptions{});
    ASSERT_TRUE(board.start()) << board.error();
    for (int session = 0; session < 2; ++session) {
        const int fd = openLine(board.devicePath());
        ASSERT_GE(fd, 0) << board.devicePath();
        EXPECT_EQ(syncPair(fd), (Bytes{0x00, 0xFF})) << "session " << session;
        ::close(fd);
    }
    board.stop();
}

TEST(PtyBoard, ClearsAnExclusiveMarkTheDriverLeftBehind) {
    sim::PtyBoard board(sim::BoardOptions{});
    ASSERT_TRUE(board.start()) << board.error();
    int fd = openLine(board.devicePath());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ioctl(fd, TIOCEXCL), 0);
    ::close(fd);
    // Root may open an exclusive tty anyway, which lets the test look at the mark.
    fd = ::open(board.devicePath().c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) GTEST_SKIP() << "cannot reopen an exclusive tty as this user";
    // The board looks for a stale mark in its housekeeping, every 250 ms.
    int exclusive = 1;
    EXPECT_TRUE(t51::test::waitUntil([&] { return ::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive == 0; },
                                     std::chrono::seconds(10), std::chrono::milliseconds(50)))
        << "the mark is still there (" << exclusive << ")";
    ::close(fd);
}

TEST(PtyBoard, WithCpuSeesWhatTheDriverWrote) {
    sim::PtyBoard board(sim::BoardOptions{});
    ASSERT_TRUE(board.start()) << board.error();
    const int fd = openLine(board.devicePath());
    ASSERT_GE(fd, 0);
    const Bytes write{0x02, 0x02, 0x12, 0x34, 0x01, 0x99, 0x1C}; // external RAM 1234h = 99h
    ASSERT_EQ(::write(fd, write.data(), write.size()), 7);
    EXPECT_EQ(readFor(fd, 7, 2'000), (Bytes{0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04}));
    EXPECT_EQ(board.withCpu([](sim::Cpu51 &cpu) { return cpu.external(0x1234); }), 0x99);
    ::close(fd);
}

TEST(PtyBoard, PulledLineHangsUpAndAReplugServesTheSameBoardBehindTheLink) {
    char dir[] = "/tmp/ptyboard_replugXXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    sim::BoardOptions options;
    options.link = std::string(dir) + "/com1";
    int syncs = 0;
    // The second sync answer (FFh) pulls the line; it is a single byte, so none of it goes out.
    options.replyFault = [&syncs](const sim::ParsedRequest &request, const sim::MonitorReply &reply) -> std::optional<sim::FaultOutcome> {
        if (request.kind == sim::ParsedRequest::Kind::Sync && ++syncs == 2) return sim::pullLineMidReply(reply);
        return std::nullopt;
    };
    sim::PtyBoard board(options);
    ASSERT_TRUE(board.start()) << board.error();
    EXPECT_FALSE(board.replug()) << "a replug while the line is in";

    int fd = openLine(options.link);
    ASSERT_GE(fd, 0);
    const uint8_t sync = 0x11;
    ASSERT_EQ(::write(fd, &sync, 1), 1);
    EXPECT_EQ(readFor(fd, 1, 2'000), Bytes{0x00});
    ASSERT_EQ(::write(fd, &sync, 1), 1);
    // The driver's end hangs up once the board's end is gone.
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 5'000), 1);
    EXPECT_NE(p.revents & POLLHUP, 0);
    ::close(fd);

    ASSERT_TRUE(board.replug()) << board.error();
    fd = openLine(options.link);
    ASSERT_GE(fd, 0) << "the link names the new line";
    EXPECT_EQ(syncPair(fd), (Bytes{0x00, 0xFF})) << "the board goes on where it was: its next answer is 00h";
    ::close(fd);
    board.stop();
    ::rmdir(dir);
}

// The chip and the code fill reach the board behind the monitor; sim51 refuses a chip it
// does not know.
TEST(PtyBoard, ServesTheChipAndCodeFillItWasGiven) {
    sim::BoardOptions options;
    options.chip = sim::ChipModel::I8052;
    options.codeFill = 0x5A;
    sim::PtyBoard board(options);
    ASSERT_TRUE(board.start()) << board.error();
    board.withCpu([](sim::Cpu51 &cpu) {
        EXPECT_TRUE(cpu.chip().timer2);
        EXPECT_EQ(cpu.code(0x1234), 0x5A);
    });
    board.stop();
    const int status = std::system((std::string(SIM51_PROGRAM) + " --quiet --cpu 8086 2>/dev/null").c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);
}

TEST(PtyBoard, BadHexFileFailsToStart) {
    sim::BoardOptions options;
    options.hexFile = "/nonexistent.ihx";
    sim::PtyBoard board(options);
    EXPECT_FALSE(board.start());
    EXPECT_NE(board.error().find("/nonexistent.ihx"), std::string::npos);
}

// The link may replace an earlier run's link to a pseudo-terminal, nothing else: a file,
// a directory or a link to something else at that path is refused and left as it was, by
// the board and by sim51's runner (--uart-link) alike.
TEST(Pty, LinkReplacesOnlyAnEarlierLinkToAPseudoTerminal) {
    char dir[] = "/tmp/sim51_linkXXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string base = dir, kept = base + "/kept.txt";
    { std::FILE *f = std::fopen(kept.c_str(), "w"); ASSERT_NE(f, nullptr); std::fputs("precious", f); std::fclose(f); }
    const struct {
        const char *what;
        std::function<void(const std::string &)> place; // puts something at the path
        bool replaced;
    } cases[] = {
        {"nothing there", [](const std::string &) {}, true},
        {"an earlier run's link", [](const std::string &p) { ASSERT_EQ(::symlink("/dev/pts/4242", p.c_str()), 0); }, true},
        {"a regular file", [&](const std::string &p) { ASSERT_EQ(::link(kept.c_str(), p.c_str()), 0); }, false},
        {"a link to a file", [&](const std::string &p) { ASSERT_EQ(::symlink(kept.c_str(), p.c_str()), 0); }, false},
        {"a directory", [](const std::string &p) { ASSERT_EQ(::mkdir(p.c_str(), 0700), 0); }, false},
    };
    int n = 0;
    for (const auto &c : cases) {
        const std::string path = base + "/com" + std::to_string(++n);
        c.place(path);
        sim::Pty pty;
        std::string error;
        EXPECT_EQ(pty.open(path, error), c.replaced) << c.what << ": " << error;
        if (c.replaced) {
            EXPECT_TRUE(sim::Pty::isPseudoTerminalLink(path)) << c.what;
        } else {
            EXPECT_NE(error.find("not replacing"), std::string::npos) << c.what << ": " << error;
        }
        pty.close();
        std::remove(path.c_str());
        ::rmdir(path.c_str());
    }
    std::FILE *f = std::fopen(kept.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char text[16] = {};
    EXPECT_EQ(std::fread(text, 1, sizeof text - 1, f), 8u);
    std::fclose(f);
    EXPECT_STREQ(text, "precious");

    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"--quiet", "--link", kept}, {"--run", std::string(T51_EXAMPLES_DIR) + "/blink.ihx", "--max-instructions", "1000", "--uart", "pty", "--uart-link", kept}}) {
        // A sim51 that took the path would serve until stopped: timeout(1) ends it then.
        std::string command = std::string("timeout 10 ") + SIM51_PROGRAM;
        for (const std::string &a : args) command += " " + a;
        const int status = std::system((command + " >/dev/null 2>&1").c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << command;
    }
    struct stat st {};
    EXPECT_TRUE(::lstat(kept.c_str(), &st) == 0 && S_ISREG(st.st_mode)) << "still the user's file";
    std::remove(kept.c_str());
    ::rmdir(dir);
}

TEST(Sim51Program, ServesOnItsLinkAndExitsCleanlyOnSigterm) {
    char dir[] = "/tmp/sim51_testXXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string link = std::string(dir) + "/com1";
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::execl(SIM51_PROGRAM, "sim51", "--link", link.c_str(), "--quiet", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    // The first line of standard output is the slave path.
    std::string printed;
    for (Bytes one; printed.find('\n') == std::string::npos; printed.push_back(static_cast<char>(one[0]))) {
        one = readFor(out[0], 1, 5'000);
        if (one.empty()) break;
    }
    EXPECT_EQ(printed.rfind("/dev/pts/", 0), 0u) << printed;
    // The link appears once sim51 has made it.
    int fd = -1;
    t51::test::waitUntil([&] { return (fd = openLine(link)) >= 0; }, std::chrono::seconds(10), std::chrono::milliseconds(20));
    ASSERT_GE(fd, 0) << link;
    EXPECT_EQ(syncPair(fd), (Bytes{0x00, 0xFF}));
    ::close(fd);

    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    struct stat st{};
    EXPECT_NE(::lstat(link.c_str(), &st), 0) << "the link is removed on exit";
    ::close(out[0]);
    ::rmdir(dir);
}

TEST(Sim51Program, RejectsABadHexFile) {
    char path[] = "/tmp/sim51_badXXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    const char text[] = ":03000000020006F4\n:00000001FF\n"; // checksum off by one
    ASSERT_EQ(::write(fd, text, sizeof text - 1), static_cast<ssize_t>(sizeof text - 1));
    ::close(fd);
    const std::string command = std::string(SIM51_PROGRAM) + " --quiet --hex " + path + " 2>/dev/null";
    const int status = std::system(command.c_str());
    ::unlink(path);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

} // namespace
