// dbg51 at a terminal (a pseudo-terminal here): Tab completes, and an empty line repeats
// the last step, as a gdb user expects. Each line is typed once the prompt is back.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

class Terminal {
public:
    explicit Terminal(const std::vector<std::string> &args) {
        pid_ = forkpty(&fd_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            // dbg51 keeps its history in $HOME: not the tester's.
            setenv("HOME", ::testing::TempDir().c_str(), 1);
            std::vector<char *> argv;
            for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~Terminal() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) close(fd_);
    }
    // Reads until `count` prompts have been seen in all, or the deadline passes.
    bool waitForPrompts(size_t count, std::chrono::seconds limit = std::chrono::seconds(60)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (prompts() < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
            char buffer[4096];
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n <= 0) return false;
            output_.append(buffer, static_cast<size_t>(n));
        }
        return true;
    }
    void type(const std::string &keys) { [[maybe_unused]] auto n = write(fd_, keys.data(), keys.size()); }
    size_t prompts() const {
        size_t count = 0;
        for (size_t at = output_.find("(dbg51) "); at != std::string::npos; at = output_.find("(dbg51) ", at + 1)) ++count;
        return count;
    }
    const std::string &output() const { return output_; }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    std::string output_;
};

TEST(Dbg51Terminal, TabCompletesAndAnEmptyLineRepeatsTheStep) {
    Terminal t({DBG51_PATH, "--sim", std::string(T51_EXAMPLES_DIR) + "/sensors.hex", "--sim51", SIM51_PATH});
    const char *lines[] = {"b fil\t\r", "c\r", "next\r", "\r", "pri\t1 + 1\r"};
    size_t prompt = 1;
    ASSERT_TRUE(t.waitForPrompts(prompt)) << t.output();
    for (const char *line : lines) {
        t.type(line);
        ASSERT_TRUE(t.waitForPrompts(++prompt)) << line << "\n" << t.output();
    }
    t.type("quit\r");
    const std::string &out = t.output();
    const size_t first = out.find("fill () at sensors.c:33");
    EXPECT_NE(out.find("breakpoint #1 at C:0x00B3: sensors.c:32"), std::string::npos) << out; // "fil" + Tab; past the parameter stores
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_NE(out.find("fill () at sensors.c:34", first), std::string::npos) << out; // the empty line: next again
    EXPECT_NE(out.find("1 + 1 = 2"), std::string::npos) << out;                     // "pri" + Tab
}

} // namespace
