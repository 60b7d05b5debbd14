#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "harness/driver_library.h"
#include "platform/serial_names.h"
#include "session/board.h"

namespace t51::session {
namespace {

bool pathExists(const std::string &path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

// A USB adapter that is unplugged takes its device node with it, and so does a
// pseudo-terminal whose far end has closed.
class SerialBoard : public Board {
public:
    SerialBoard(int number, const std::string &device, const std::string &path) : path_(path) {
        comNumber_ = number;
        device_ = device;
    }
    bool alive() override { return pathExists(path_); }

private:
    std::string path_;
};

// sim51 in its own process group, so that a Ctrl-C typed at the terminal reaches dbg51
// (which turns it into a stop request) and not the simulated board.
class SimulatorBoard : public Board {
public:
    SimulatorBoard(pid_t pid, const std::string &pty) : pid_(pid) {
        comNumber_ = 1;
        device_ = pty;
    }
    bool alive() override {
        if (!ended_ && waitpid(pid_, nullptr, WNOHANG) == pid_) ended_ = true;
        return !ended_ && pathExists(device_);
    }
    ~SimulatorBoard() override {
        if (ended_) return; // already collected: its process id may belong to another now
        kill(pid_, SIGTERM);
        for (int i = 0; i < 200; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }

private:
    pid_t pid_;
    bool ended_ = false;
};

bool isRegularOrDevice(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && (S_ISCHR(st.st_mode) || S_ISREG(st.st_mode));
}

} // namespace

std::unique_ptr<Board> openSerialBoard(const std::string &device, std::string &error) {
    if (device.empty()) {
        error = "--port needs a device";
        return nullptr;
    }
    // COMn keeps the driver's own mapping ($TETHER51_COMn, $TETHER51_PORT_DIR, /dev/ttyS<n-1>).
    if (const int n = comNumberOf(device); n > 0)
        return std::make_unique<SerialBoard>(n, device, serialDevicePath("\\\\.\\COM" + std::to_string(n)));
    if (!isRegularOrDevice(device)) {
        error = "no such serial device: " + device;
        return nullptr;
    }
    // Any other path becomes COM1 for the driver, through its environment variable.
    setenv("TETHER51_COM1", device.c_str(), 1);
    return std::make_unique<SerialBoard>(1, device, device);
}

std::unique_ptr<Board> startSimulator(const std::string &sim51, const std::string &hexFile, const std::string &trace,
                                      std::string &error, const std::vector<std::string> &options) {
    if (access(sim51.c_str(), X_OK) != 0) {
        error = "cannot run sim51 at " + sim51 + " (build it, or name it with --sim51)";
        return nullptr;
    }
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return nullptr;
    }
    int traceFd = -1;
    if (!trace.empty()) {
        traceFd = open(trace.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (traceFd < 0) {
            error = "cannot write the trace file " + trace + ": " + std::strerror(errno);
            close(out[0]);
            close(out[1]);
            return nullptr;
        }
    }
    std::vector<std::string> args = {sim51, "--quiet"};
    args.insert(args.end(), options.begin(), options.end());
    if (!hexFile.empty()) args.insert(args.end(), {"--hex", hexFile});
    if (traceFd >= 0) args.push_back("--trace-frames");
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) {
        error = std::string("cannot start sim51: ") + std::strerror(errno);
        return nullptr;
    }
    if (pid == 0) {
        setpgid(0, 0);
#if defined(__linux__)
        prctl(PR_SET_PDEATHSIG, SIGTERM); // no orphaned board when dbg51 dies
#endif
        signal(SIGINT, SIG_DFL);
        dup2(out[1], STDOUT_FILENO);
        if (traceFd >= 0) dup2(traceFd, STDERR_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    if (traceFd >= 0) close(traceFd);

    // sim51 prints the path of its pseudo-terminal as its first line.
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool complete = false;
    while (!complete && std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char c;
        const ssize_t n = read(out[0], &c, 1);
        if (n <= 0) break;
        if (c == '\n') complete = true;
        else line.push_back(c);
    }
    close(out[0]);
    auto board = std::make_unique<SimulatorBoard>(pid, line);
    if (!complete || line.empty()) {
        int status = 0;
        const bool ended = waitpid(pid, &status, WNOHANG) == pid;
        error = ended ? "sim51 did not start (see its message above)" : "sim51 did not report its pseudo-terminal";
        return nullptr; // the board's destructor stops sim51
    }
    setenv("TETHER51_COM1", line.c_str(), 1);
    return board;
}

std::string defaultSimulatorPath(const std::string &buildTreePath) {
    if (const char *env = std::getenv("TETHER51_SIM51"); env && *env) return env;
    const std::string beside = host::executableDirectory() + "sim51";
    if (access(beside.c_str(), X_OK) == 0 || buildTreePath.empty()) return beside;
    return buildTreePath;
}

} // namespace t51::session
