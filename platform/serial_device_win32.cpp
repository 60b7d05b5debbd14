// Win32 serial device: a COM port opened by its "\\.\COMn" name, synchronous I/O.
#include <windows.h>

#include "platform/serial_device.h"

namespace t51 {
namespace {

class Win32SerialDevice final : public SerialDevice {
public:
    explicit Win32SerialDevice(HANDLE handle) : handle_(handle) {}
    ~Win32SerialDevice() override { CloseHandle(handle_); }

    bool setQueueSizes(uint32_t inBytes, uint32_t outBytes) override {
        return SetupComm(handle_, inBytes, outBytes) != FALSE;
    }

    bool getLineSettings(LineSettings &settings) override {
        if (!readState()) return false;
        settings.baudRate = dcb_.BaudRate;
        settings.binary = dcb_.fBinary != 0;
        settings.dataBits = dcb_.ByteSize;
        settings.parity = static_cast<Parity>(dcb_.Parity);
        settings.stopBits = dcb_.StopBits == TWOSTOPBITS ? StopBits::Two
                            : dcb_.StopBits == ONE5STOPBITS ? StopBits::OneAndHalf
                                                            : StopBits::One;
        return true;
    }

    bool setLineSettings(const LineSettings &settings) override {
        // Flow control and special characters stay as the port reported them, except
        // XON/XOFF: the monitor's frames carry every byte value, and a port that handles
        // 0x11 and 0x13 itself swallows them from replies (wine reports a Linux serial
        // port with it on), as the POSIX device's raw mode does not.
        if (!haveState_ && !readState()) return false;
        if (settings.binary) {
            dcb_.fOutX = FALSE;
            dcb_.fInX = FALSE;
        }
        dcb_.BaudRate = settings.baudRate;
        dcb_.fBinary = settings.binary ? TRUE : FALSE;
        dcb_.ByteSize = settings.dataBits;
        dcb_.Parity = static_cast<BYTE>(settings.parity);
        dcb_.StopBits = settings.stopBits == StopBits::Two ? TWOSTOPBITS
                        : settings.stopBits == StopBits::OneAndHalf ? ONE5STOPBITS
                                                                    : ONESTOPBIT;
        return SetCommState(handle_, &dcb_) != FALSE;
    }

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
    bool readState() {
        dcb_ = DCB{};
        dcb_.DCBlength = sizeof dcb_;
        haveState_ = GetCommState(handle_, &dcb_) != FALSE;
        return haveState_;
    }

    HANDLE handle_;
    DCB dcb_{};
    bool haveState_ = false;
};

} // namespace

std::unique_ptr<SerialDevice> openPlatformSerialDevice(const std::string &name) {
    HANDLE h = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<Win32SerialDevice>(h);
}

} // namespace t51
