// The monitor link: the COM port and every exchange with the target monitor.
// Every operation returns 1 on success and 0 on failure and blocks its thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "link/frames.h"

namespace t51 {

// Serial port.
int openPort();
void closePort();
std::string comDeviceName(int comPort); // "\\.\COMn"

// Monitor protocol.
int syncMonitor(int tries);
int sendStopByte();
int writeMemory(const uint8_t *data, uint32_t address, uint32_t length, MonitorSpace space);
int readMemory(uint8_t *buffer, uint32_t address, uint32_t length, MonitorSpace space);
int setBreakpointSlot(uint32_t address, uint32_t slot, frame::BreakpointMode mode);
int readRegisterBlock(uint8_t *buffer21);

// readMemory for a caller that runs beside a step or run on another thread: `busy` (set
// while the target may execute) is looked at under the exchange lock, so once a run has
// claimed the target no frame of this caller reaches it.
enum class GuardedRead { Done, Failed, Busy };
GuardedRead readMemoryUnlessBusy(uint8_t *buffer, uint32_t address, uint32_t length, MonitorSpace space,
                                 const std::atomic<int> &busy);
int runTarget(uint32_t stopAddress);
int stepTarget();
int sendStartFlag(int flag);
int sendLongWaitCommand();

namespace link {
inline constexpr int kReadCalls = 10;          // per framed reply
inline constexpr int kLongWaitReadCalls = 500; // the long-wait acknowledgement
inline constexpr int kSyncFirstAnswerCalls = 50;
inline constexpr int kSyncAnswerInTimeCalls = 10;
} // namespace link

} // namespace t51
