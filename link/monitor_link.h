// The monitor link: the COM port and every exchange with the target monitor. It owns the
// open device and the locks that keep two host threads' exchanges apart; what a reply
// means for the driver's records is for the caller to decide.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "link/frames.h"
#include "link/link_result.h"
#include "platform/serial_device.h"

namespace t51 {

class ClosableDevice;

struct PortSettings {
    int comPort = 0;
    int baudRate = 0;
};

// The program counter a step's acknowledgement carries, as a code-class host address.
struct StepResult {
    LinkResult result;
    uint32_t pc = 0;
};

std::string comDeviceName(int comPort); // "\\.\COMn"

class MonitorLink {
public:
    // The opener turns "\\.\COMn" into a device; empty means the platform's (see
    // setSerialOpener), so a test may hand its own fake to its own link.
    explicit MonitorLink(SerialOpener opener = {});
    ~MonitorLink();
    MonitorLink(const MonitorLink &) = delete;
    MonitorLink &operator=(const MonitorLink &) = delete;

    // Opens the port at these settings (closing one that is open first).
    LinkResult open(const PortSettings &settings);
    // Makes every exchange in progress on another thread fail at once, then waits (bounded)
    // until the device is really closed, so the exclusive port can be opened again.
    void close();
    bool isOpen() const;

    LinkResult sync(int tries);
    // Passes without the exchange lock: it must reach a running target while the run thread
    // sits in a poll.
    LinkResult sendStopByte();
    LinkResult writeMemory(const uint8_t *data, uint32_t address, uint32_t length, MonitorSpace space);
    LinkResult readMemory(uint8_t *buffer, uint32_t address, uint32_t length, MonitorSpace space);
    // readMemory for a caller beside a step or run on another thread: `busy` (set while the
    // target may execute) is looked at under the exchange lock, so once a run has claimed
    // the target no frame of this caller reaches it; then the result is Busy and nothing
    // was sent.
    LinkResult readMemoryUnlessBusy(uint8_t *buffer, uint32_t address, uint32_t length, MonitorSpace space,
                                    const std::atomic<int> &busy);
    LinkResult setBreakpointSlot(uint32_t address, uint32_t slot, BreakpointMode mode);
    LinkResult readRegisterBlock(uint8_t *buffer21);
    LinkResult run(uint32_t startPc, uint32_t stopAddress);
    StepResult step();
    LinkResult sendStartFlag(bool flag);
    LinkResult sendLongWait();

    // The last exchange that failed since the port was opened, kept for a host that wants
    // to say why; done while none has.
    LinkResult lastFailure() const;

private:
    std::shared_ptr<SerialDevice> device() const;
    LinkResult ackExchange(const frame::Request &request, int readCalls, std::array<uint8_t, frame::kAckLength> *ack);
    LinkResult dataExchange(const frame::Request &request, uint8_t *buffer, size_t length,
                            const std::atomic<int> *busy);
    LinkResult noted(LinkResult result);

    SerialOpener opener_;
    // The open port; null while none is open. Guarded by portMutex_ so a stop byte written
    // from another thread never sees a device that is being closed.
    std::shared_ptr<ClosableDevice> port_;
    mutable std::mutex portMutex_;
    // Keeps two threads' exchanges apart on the port; the stop byte passes without it.
    std::mutex exchangeMutex_;
    std::atomic<uint16_t> lastFailure_{0};
    // The open port's rate, for the time-outs that depend on it (link/line_timing.h).
    std::atomic<uint32_t> baud_{0};
};

namespace link {
inline constexpr int kReadCalls = 10;          // per framed reply
inline constexpr int kLongWaitReadCalls = 500; // the long-wait acknowledgement
inline constexpr int kSyncFirstAnswerCalls = 50;
inline constexpr int kSyncAnswerInTimeCalls = 10;
} // namespace link

} // namespace t51
