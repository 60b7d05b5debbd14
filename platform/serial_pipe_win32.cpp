// A named pipe as the driver's serial device. Comm time-outs do not apply to pipes, so each
// read and write is overlapped and waited for with the total time-out a COM port would use
// (multiplier x bytes + constant), counted from the call; a read returns what came in by
// then. Line settings have nothing to act on (the board models its own wire), and a purge
// reads away what is queued, as PurgeComm fails on a pipe.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>

#include "platform/serial_pipe.h"

namespace t51 {
namespace {

using Clock = std::chrono::steady_clock;

// How long an open waits for a pipe that is between two drivers (the server has let the
// last one go and is about to listen again).
constexpr DWORD kBusyWaitMs = 2000;

// One overlapped call with its own event, so that the stop byte's write on another thread
// and the run thread's read never share one.
struct Call {
    Call() { overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr); }
    ~Call() {
        if (overlapped.hEvent) CloseHandle(overlapped.hEvent);
    }
    Call(const Call &) = delete;
    Call &operator=(const Call &) = delete;
    OVERLAPPED overlapped{};
};

bool lineGone(DWORD error) {
    return error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED || error == ERROR_NO_DATA ||
           error == ERROR_INVALID_HANDLE;
}

class Win32PipeDevice final : public SerialDevice {
public:
    explicit Win32PipeDevice(HANDLE handle) : handle_(handle) {}
    ~Win32PipeDevice() override { CloseHandle(handle_); }

    bool setQueueSizes(uint32_t, uint32_t) override { return true; }
    // A pipe has no line to report or set: the board at its far end models the rate.
    bool getLineSettings(LineSettings &) override { return true; }
    bool setLineSettings(const LineSettings &) override { return !gone_; }

    bool setTimeouts(const SerialTimeouts &timeouts) override {
        readMultiplierMs_ = timeouts.readTotalMultiplierMs;
        readConstantMs_ = timeouts.readTotalConstantMs;
        writeMultiplierMs_ = timeouts.writeTotalMultiplierMs;
        writeConstantMs_ = timeouts.writeTotalConstantMs;
        return true;
    }

    // Nothing is ever left to send (a write returns when the pipe has taken it), so both
    // purges drain what has come in.
    bool purge() override { return drain(); }
    bool purgeReceive() override { return drain(); }

    size_t read(uint8_t *buffer, size_t n) override {
        if (n == 0 || gone_) return 0;
        const auto deadline = Clock::now() + std::chrono::milliseconds(uint64_t{readMultiplierMs_} * n + readConstantMs_);
        size_t got = 0;
        while (got < n && !gone_) {
            const DWORD k = transfer(Direction::In, buffer + got, n - got, deadline);
            got += k;
            if (k == 0 && Clock::now() >= deadline) break;
        }
        return got;
    }

    size_t write(const uint8_t *buffer, size_t n) override {
        if (gone_) return 0;
        const auto deadline = Clock::now() + std::chrono::milliseconds(uint64_t{writeMultiplierMs_} * n + writeConstantMs_);
        size_t done = 0;
        while (done < n && !gone_) {
            const DWORD k = transfer(Direction::Out, const_cast<uint8_t *>(buffer) + done, n - done, deadline);
            done += k;
            if (k == 0 && Clock::now() >= deadline) break;
        }
        return done;
    }

private:
    enum class Direction { In, Out };

    // One overlapped read or write, waited for until the deadline and cancelled after it;
    // returns the bytes it moved. A byte-mode pipe read ends as soon as any bytes are there.
    DWORD transfer(Direction direction, uint8_t *data, size_t n, Clock::time_point deadline) {
        Call call;
        if (!call.overlapped.hEvent) return 0;
        const DWORD size = static_cast<DWORD>(std::min<size_t>(n, 1u << 20));
        const BOOL started = direction == Direction::In ? ReadFile(handle_, data, size, nullptr, &call.overlapped)
                                                        : WriteFile(handle_, data, size, nullptr, &call.overlapped);
        if (!started && GetLastError() != ERROR_IO_PENDING) {
            if (lineGone(GetLastError())) gone_ = true;
            return 0;
        }
        if (!started) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (WaitForSingleObject(call.overlapped.hEvent, left > 0 ? static_cast<DWORD>(left) : 0) != WAIT_OBJECT_0)
                CancelIoEx(handle_, &call.overlapped);
        }
        DWORD moved = 0;
        if (!GetOverlappedResult(handle_, &call.overlapped, &moved, TRUE) && lineGone(GetLastError())) gone_ = true;
        return moved;
    }

    bool drain() {
        uint8_t scrap[256];
        for (;;) {
            DWORD queued = 0;
            if (!PeekNamedPipe(handle_, nullptr, 0, nullptr, &queued, nullptr)) {
                if (lineGone(GetLastError())) gone_ = true;
                return false;
            }
            if (queued == 0) return true;
            const DWORD k = transfer(Direction::In, scrap, std::min<DWORD>(queued, sizeof scrap), Clock::now());
            if (k == 0) return !gone_;
        }
    }

    HANDLE handle_;
    // Written before the link's threads start; read by both afterwards.
    uint32_t readMultiplierMs_ = 0, readConstantMs_ = 0, writeMultiplierMs_ = 0, writeConstantMs_ = 0;
    // Set by the thread that saw the far end go, read by any: later calls fail at once.
    std::atomic<bool> gone_{false};
};

} // namespace

std::unique_ptr<SerialDevice> openPipeDevice(const std::string &pipeName) {
    // Identification only: the pipe's server may learn who we are but cannot act as us.
    const DWORD flags = FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION;
    HANDLE h = CreateFileA(pipeName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_PIPE_BUSY && WaitNamedPipeA(pipeName.c_str(), kBusyWaitMs))
        h = CreateFileA(pipeName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    // A name that leads to a file or a device rather than a pipe is refused.
    if (GetFileType(h) != FILE_TYPE_PIPE) {
        CloseHandle(h);
        return nullptr;
    }
    return std::make_unique<Win32PipeDevice>(h);
}

} // namespace t51
