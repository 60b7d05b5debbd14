// Win32 serial device: a COM port opened by its "\\.\COMn" name, synchronous I/O; or the
// named pipe that $TETHER51_COMn names (serial_pipe.h).
#include <windows.h>

#include <vector>

#include "platform/serial_comm_state.h"
#include "platform/serial_device.h"
#include "platform/serial_pipe.h"

namespace t51 {
namespace {

// CommState carries parity and stop bits in the device control block's own values.
static_assert(static_cast<int>(Parity::None) == NOPARITY && static_cast<int>(Parity::Space) == SPACEPARITY);
static_assert(static_cast<int>(StopBits::One) == ONESTOPBIT && static_cast<int>(StopBits::OneAndHalf) == ONE5STOPBITS &&
              static_cast<int>(StopBits::Two) == TWOSTOPBITS);

class Win32SerialDevice final : public SerialDevice, private CommStateCalls {
public:
    explicit Win32SerialDevice(HANDLE handle) : handle_(handle) {}
    ~Win32SerialDevice() override { CloseHandle(handle_); }

    bool setQueueSizes(uint32_t inBytes, uint32_t outBytes) override {
        return SetupComm(handle_, inBytes, outBytes) != FALSE;
    }

    bool getLineSettings(LineSettings &settings) override { return getCommLine(*this, settings); }

    bool setLineSettings(const LineSettings &settings) override { return setCommLine(*this, settings); }

    bool setTimeouts(const SerialTimeouts &t) override {
        COMMTIMEOUTS c{};
        c.ReadIntervalTimeout = t.readIntervalMs;
        c.ReadTotalTimeoutMultiplier = t.readTotalMultiplierMs;
        c.ReadTotalTimeoutConstant = t.readTotalConstantMs;
        c.WriteTotalTimeoutMultiplier = t.writeTotalMultiplierMs;
        c.WriteTotalTimeoutConstant = t.writeTotalConstantMs;
        return SetCommTimeouts(handle_, &c) != FALSE;
    }

    bool purge() override {
        return PurgeComm(handle_, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR) != FALSE;
    }
    bool purgeReceive() override { return PurgeComm(handle_, PURGE_RXCLEAR) != FALSE; }

    size_t read(uint8_t *buffer, size_t n) override {
        DWORD got = 0;
        if (!ReadFile(handle_, buffer, static_cast<DWORD>(n), &got, nullptr)) return 0;
        return got;
    }

    size_t write(const uint8_t *buffer, size_t n) override {
        DWORD done = 0;
        if (!WriteFile(handle_, buffer, static_cast<DWORD>(n), &done, nullptr)) return 0;
        return done;
    }

private:
    // The whole block stays between the read and the write, so the fields the driver does
    // not change go back as the port reported them (or as zeros when it reported none).
    bool readState(CommState &state) override {
        dcb_ = DCB{};
        dcb_.DCBlength = sizeof dcb_;
        const bool read = GetCommState(handle_, &dcb_) != FALSE;
        state.baudRate = dcb_.BaudRate;
        state.binary = dcb_.fBinary != 0;
        state.byteSize = dcb_.ByteSize;
        state.parity = static_cast<Parity>(dcb_.Parity);
        state.stopBits = static_cast<StopBits>(dcb_.StopBits);
        state.outX = dcb_.fOutX != 0;
        state.inX = dcb_.fInX != 0;
        return read;
    }

    bool writeState(const CommState &state) override {
        dcb_.BaudRate = state.baudRate;
        dcb_.fBinary = state.binary ? TRUE : FALSE;
        dcb_.ByteSize = state.byteSize;
        dcb_.Parity = static_cast<BYTE>(state.parity);
        dcb_.StopBits = static_cast<BYTE>(state.stopBits);
        dcb_.fOutX = state.outX ? TRUE : FALSE;
        dcb_.fInX = state.inX ? TRUE : FALSE;
        return SetCommState(handle_, &dcb_) != FALSE;
    }

    HANDLE handle_;
    DCB dcb_{};
};

} // namespace

std::unique_ptr<SerialDevice> openPlatformSerialDevice(const std::string &name) {
    const std::string pipe = mappedPipeName(name, [](const std::string &variable) {
        // The process's own environment, which dbg51 sets for the sim51 it starts.
        const DWORD size = GetEnvironmentVariableA(variable.c_str(), nullptr, 0);
        if (size == 0) return std::string();
        std::vector<char> value(size);
        const DWORD length = GetEnvironmentVariableA(variable.c_str(), value.data(), size);
        return length > 0 && length < size ? std::string(value.data(), length) : std::string();
    });
    if (!pipe.empty()) return openPipeDevice(pipe);
    HANDLE h = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<Win32SerialDevice>(h);
}

} // namespace t51
