// The board on a named pipe. One overlapped read is always waiting while a driver is
// connected, at most one write is in flight, and the engine runs between them at its own
// deadlines, as the pseudo-terminal's server does with ppoll.
#include "sim/transport/serve_board.h"

#include "sim/transport/board_pipe.h"

#include <mmsystem.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>

namespace sim {
namespace {

constexpr size_t kMaxPendingOutput = 1 << 20;
constexpr uint64_t kIdleWakeUs = 250'000;

std::atomic<bool> g_stop{false};
HANDLE g_stopEvent = nullptr;

BOOL WINAPI onConsoleEvent(DWORD) {
    g_stop = true;
    SetEvent(g_stopEvent);
    return TRUE;
}

uint64_t steadyUs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

// One overlapped operation on the pipe and the event that says it has finished.
struct PipeCall {
    PipeCall() { overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr); }
    ~PipeCall() { CloseHandle(overlapped.hEvent); }
    PipeCall(const PipeCall &) = delete;
    PipeCall &operator=(const PipeCall &) = delete;

    OVERLAPPED overlapped{};
    bool pending = false;
};

// How a call that was started went: done (with the count), still under way, or failed
// (the driver went away).
enum class CallState { Done, Pending, Failed };

CallState started(BOOL result, HANDLE pipe, PipeCall &call, DWORD &count) {
    if (!result && GetLastError() == ERROR_IO_PENDING) {
        call.pending = true;
        return CallState::Pending;
    }
    if (!result) return CallState::Failed;
    return GetOverlappedResult(pipe, &call.overlapped, &count, FALSE) ? CallState::Done : CallState::Failed;
}

class PipeServer {
public:
    PipeServer(Cpu51 &cpu, EngineOptions options, HANDLE pipe)
        : engine_(cpu, std::move(options)), pipe_(pipe), startUs_(steadyUs()) {}

    bool serve() {
        while (!g_stop.load()) {
            const std::vector<uint8_t> out = engine_.advance(nowUs());
            if (connected_ && pending_.size() + out.size() <= kMaxPendingOutput)
                pending_.append(out.begin(), out.end());
            pullWhenWritten_ |= engine_.takeLinePull();
            const uint64_t deadline = engine_.nextDeadline();

            if (!connected_ && !connect_.pending && !listen()) return false;
            if (connected_ && !read_.pending) startRead();
            if (connected_ && !write_.pending && !pending_.empty()) startWrite();
            // The adapter is pulled: the driver's end fails, and a new driver may connect.
            if (connected_ && pullWhenWritten_ && pending_.empty() && !write_.pending) hangUp();
            if (!connected_) pullWhenWritten_ = false;

            const uint64_t now = nowUs();
            uint64_t waitUs = kIdleWakeUs;
            if (deadline != BoardEngine::kNever) waitUs = deadline > now ? std::min(deadline - now, kIdleWakeUs) : 0;
            HANDLE events[4] = {g_stopEvent};
            DWORD count = 1;
            for (PipeCall *call : {&connect_, &read_, &write_})
                if (call->pending) events[count++] = call->overlapped.hEvent;
            // A call that finished at once leaves work for the next round without a wait.
            const DWORD waitMs = readyNow_ ? 0 : static_cast<DWORD>((waitUs + 999) / 1000);
            readyNow_ = false;
            const DWORD woke = WaitForMultipleObjects(count, events, FALSE, waitMs);
            if (woke == WAIT_FAILED) return false;
            if (woke == WAIT_OBJECT_0) break;
            finishCalls();
        }
        return true;
    }

    void close() {
        if (connected_) hangUp();
        if (connect_.pending) {
            CancelIoEx(pipe_, &connect_.overlapped);
            DWORD ignored = 0;
            GetOverlappedResult(pipe_, &connect_.overlapped, &ignored, TRUE);
            connect_.pending = false;
        }
    }

private:
    uint64_t nowUs() const { return steadyUs() - startUs_ + 1; }

    bool listen() {
        ResetEvent(connect_.overlapped.hEvent);
        if (ConnectNamedPipe(pipe_, &connect_.overlapped)) {
            connected_ = true;
            return true;
        }
        switch (GetLastError()) {
        case ERROR_IO_PENDING: connect_.pending = true; return true;
        case ERROR_PIPE_CONNECTED: connected_ = true; return true;
        case ERROR_NO_DATA: // a driver came and went before we looked
            DisconnectNamedPipe(pipe_);
            readyNow_ = true;
            return true;
        default: return false;
        }
    }

    void startRead() {
        DWORD count = 0;
        switch (started(ReadFile(pipe_, input_, sizeof input_, nullptr, &read_.overlapped), pipe_, read_, count)) {
        case CallState::Done: received(count); break;
        case CallState::Pending: break;
        case CallState::Failed: hangUp(); break;
        }
    }

    void startWrite() {
        inFlight_.swap(pending_);
        pending_.clear();
        DWORD count = 0;
        const CallState state = started(WriteFile(pipe_, inFlight_.data(), static_cast<DWORD>(inFlight_.size()), nullptr,
                                                  &write_.overlapped),
                                        pipe_, write_, count);
        if (state == CallState::Done) written(count);
        if (state == CallState::Failed) hangUp();
    }

    void finishCalls() {
        DWORD count = 0;
        if (connect_.pending && HasOverlappedIoCompleted(&connect_.overlapped)) {
            connect_.pending = false;
            connected_ = GetOverlappedResult(pipe_, &connect_.overlapped, &count, FALSE) ||
                         GetLastError() == ERROR_PIPE_CONNECTED;
            if (!connected_) DisconnectNamedPipe(pipe_);
        }
        if (read_.pending && HasOverlappedIoCompleted(&read_.overlapped)) {
            read_.pending = false;
            if (GetOverlappedResult(pipe_, &read_.overlapped, &count, FALSE)) received(count);
            else hangUp();
        }
        if (write_.pending && HasOverlappedIoCompleted(&write_.overlapped)) {
            write_.pending = false;
            if (GetOverlappedResult(pipe_, &write_.overlapped, &count, FALSE)) written(count);
            else hangUp();
        }
    }

    void received(DWORD count) {
        // Bytes that come in while the line is being pulled are lost with it.
        if (count && !pullWhenWritten_) engine_.received({input_, count}, nowUs());
        readyNow_ = true;
    }

    void written(DWORD count) {
        // A pipe write in blocking-wait mode finishes whole; what is left goes first next time.
        inFlight_.erase(0, count);
        pending_.insert(0, inFlight_);
        inFlight_.clear();
        readyNow_ = true;
    }

    // Ends the driver's connection (it closed its end, or the line is pulled): its reads and
    // writes fail from now on, and the pipe listens for the next one.
    void hangUp() {
        for (PipeCall *call : {&read_, &write_}) {
            if (!call->pending) continue;
            CancelIoEx(pipe_, &call->overlapped);
            DWORD ignored = 0;
            GetOverlappedResult(pipe_, &call->overlapped, &ignored, TRUE);
            call->pending = false;
        }
        DisconnectNamedPipe(pipe_);
        connected_ = false;
        pending_.clear();
        inFlight_.clear();
        readyNow_ = true;
    }

    BoardEngine engine_;
    HANDLE pipe_;
    uint64_t startUs_;
    PipeCall connect_, read_, write_;
    bool connected_ = false;
    bool pullWhenWritten_ = false;
    bool readyNow_ = false;
    std::string pending_;  // reply bytes not yet handed to the pipe
    std::string inFlight_; // the bytes of the write under way
    uint8_t input_[4096];
};

} // namespace

int serveBoard(Cpu51 &cpu, EngineOptions engine, const BoardOptions &options, bool quiet) {
    std::string error;
    const std::string name = boardPipeName(options.link);
    const HANDLE pipe = createBoardPipe(name, error);
    if (pipe == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "sim51: %s\n", error.c_str());
        return 1;
    }
    g_stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
    // The wire model's deadlines are well under the default 15.6 ms timer tick.
    timeBeginPeriod(1);

    std::printf("%s\n", name.c_str());
    std::fflush(stdout);
    if (!quiet) {
        std::fprintf(stderr, "sim51: serving on %s", name.c_str());
        if (options.chip != ChipModel::Board) std::fprintf(stderr, ", cpu %s", cpu.chip().name);
        if (options.baud) std::fprintf(stderr, ", %u baud", options.baud);
        if (options.latencyMs) std::fprintf(stderr, ", latency %u ms", options.latencyMs);
        if (!options.faults.empty()) std::fprintf(stderr, ", faults %s (seed %u)", options.faults.c_str(), options.seed);
        std::fprintf(stderr, "\n");
    }

    PipeServer server(cpu, std::move(engine), pipe);
    const bool ok = server.serve();
    server.close();
    timeEndPeriod(1);
    CloseHandle(pipe);
    if (!quiet) std::fprintf(stderr, "sim51: stopped\n");
    return ok ? 0 : 1;
}

} // namespace sim
