#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "harness/driver_library.h"
#include "session/board.h"

namespace t51::session {
namespace {

constexpr char kPipePrefix[] = "\\\\.\\pipe\\";

class SerialBoard : public Board {
public:
    SerialBoard(int number, const std::string &device) {
        comNumber_ = number;
        device_ = device;
    }
};

class OwnedHandle {
public:
    OwnedHandle() = default;
    explicit OwnedHandle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    ~OwnedHandle() {
        if (h_) CloseHandle(h_);
    }
    OwnedHandle(const OwnedHandle &) = delete;
    OwnedHandle &operator=(const OwnedHandle &) = delete;
    HANDLE get() const { return h_; }
    HANDLE *out() { return &h_; }
    void reset() {
        if (h_) CloseHandle(h_);
        h_ = nullptr;
    }

private:
    HANDLE h_ = nullptr;
};

// sim51.exe in a job that ends it when dbg51 ends, however dbg51 ends (no orphaned board),
// and in a process group of its own with no console of ours, so that a Ctrl-C typed at
// dbg51 stops a run instead of the board.
class SimulatorBoard : public Board {
public:
    SimulatorBoard(HANDLE process, HANDLE job) : process_(process), job_(job) { comNumber_ = 1; }
    void servesOn(const std::string &pipe) { device_ = pipe; }
    bool alive() override { return WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT; }
    ~SimulatorBoard() override {
        // The board has nothing to save: ending the process is its shutdown.
        if (alive()) TerminateProcess(process_.get(), 0);
        WaitForSingleObject(process_.get(), 2000);
    }

private:
    OwnedHandle process_;
    OwnedHandle job_;
};

// One argument as the C runtime reads it back from a command line: a file name with spaces
// or quotes stays one argument and cannot add others.
std::string quoted(const std::string &arg) {
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        out += c;
        backslashes = 0;
    }
    out.append(backslashes * 2, '\\');
    return out + "\"";
}

HANDLE inheritable(HANDLE h) {
    HANDLE copy = nullptr;
    if (!h || h == INVALID_HANDLE_VALUE) return nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) return nullptr;
    return copy;
}

// sim51 prints its pipe's name as its first line. Waits up to 10 s, or until sim51 ends.
bool readFirstLine(HANDLE out, HANDLE process, std::string &line) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        DWORD queued = 0;
        if (!PeekNamedPipe(out, nullptr, 0, nullptr, &queued, nullptr)) return false; // sim51 ended
        if (queued == 0) {
            if (WaitForSingleObject(process, 10) == WAIT_OBJECT_0) return false;
            continue;
        }
        char c = 0;
        DWORD n = 0;
        if (!ReadFile(out, &c, 1, &n, nullptr) || n != 1) return false;
        if (c == '\n') return true;
        if (c != '\r') line.push_back(c);
    }
    return false;
}

std::string lastError(const std::string &what) { return what + " (error " + std::to_string(GetLastError()) + ")"; }

} // namespace

std::unique_ptr<Board> openSerialBoard(const std::string &device, std::string &error) {
    const int n = comNumberOf(device);
    if (n <= 0) {
        error = "on Windows --port takes a port name such as COM3, not '" + device + "'";
        return nullptr;
    }
    return std::make_unique<SerialBoard>(n, device);
}

std::unique_ptr<Board> startSimulator(const std::string &sim51, const std::string &hexFile, const std::string &trace,
                                      std::string &error, const std::vector<std::string> &options) {
    const DWORD attributes = GetFileAttributesA(sim51.c_str());
    if (sim51.empty() || attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        error = "cannot run sim51 at " + sim51 + " (build it, or name it with --sim51)";
        return nullptr;
    }
    std::string commandLine = quoted(sim51) + " --quiet";
    for (const std::string &option : options) commandLine += " " + quoted(option);
    if (!hexFile.empty()) commandLine += " --hex " + quoted(hexFile);
    if (!trace.empty()) commandLine += " --trace-frames";

    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    OwnedHandle outRead, outWrite;
    if (!CreatePipe(outRead.out(), outWrite.out(), &inherit, 0) ||
        !SetHandleInformation(outRead.get(), HANDLE_FLAG_INHERIT, 0)) {
        error = lastError("cannot make a pipe");
        return nullptr;
    }
    OwnedHandle input(CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr));
    OwnedHandle errors;
    if (trace.empty()) {
        *errors.out() = inheritable(GetStdHandle(STD_ERROR_HANDLE));
    } else {
        *errors.out() = CreateFileA(trace.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
        if (errors.get() == INVALID_HANDLE_VALUE) {
            *errors.out() = nullptr;
            error = "cannot write the trace file " + trace;
            return nullptr;
        }
    }

    OwnedHandle job(CreateJobObjectA(nullptr, nullptr));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!job.get() || !SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        error = lastError("cannot make a job for sim51");
        return nullptr;
    }

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.get();
    startup.hStdOutput = outWrite.get();
    startup.hStdError = errors.get();
    PROCESS_INFORMATION process{};
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    // Started suspended, so that it is in the job before it can start anything itself.
    if (!CreateProcessA(sim51.c_str(), line.data(), nullptr, nullptr, TRUE,
                        CREATE_SUSPENDED | CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup,
                        &process)) {
        error = lastError("cannot start sim51 at " + sim51);
        return nullptr;
    }
    OwnedHandle thread(process.hThread);
    if (!AssignProcessToJobObject(job.get(), process.hProcess)) {
        TerminateProcess(process.hProcess, 1);
        CloseHandle(process.hProcess);
        error = lastError("cannot put sim51 in its job");
        return nullptr;
    }
    auto board = std::make_unique<SimulatorBoard>(process.hProcess, job.get());
    *job.out() = nullptr; // the board owns it now
    ResumeThread(thread.get());
    // Only sim51 holds the write end now: its end of output ends the read.
    outWrite.reset();

    std::string pipe;
    const bool complete = readFirstLine(outRead.get(), process.hProcess, pipe);
    if (!complete || pipe.rfind(kPipePrefix, 0) != 0) {
        error = board->alive() ? "sim51 did not report its pipe" : "sim51 did not start (see its message above)";
        return nullptr; // the board's destructor stops sim51
    }
    // The driver in this process opens COM1 as this pipe (platform/serial_pipe.h).
    SetEnvironmentVariableA("TETHER51_COM1", pipe.c_str());
    board->servesOn(pipe);
    return board;
}

std::string defaultSimulatorPath(const std::string &buildTreePath) {
    if (const char *env = std::getenv("TETHER51_SIM51"); env && *env) return env;
    const std::string beside = host::executableDirectory() + "sim51.exe";
    if (host::fileExists(beside) || buildTreePath.empty()) return beside;
    return buildTreePath;
}

} // namespace t51::session
